// Prefilter: where the next attempt worth making begins, found many bytes
// at a time.  Built once from the trie with the search index; the direct
// scan of the stream and the parallel run's stretch scan both ask it.
//
// Each search takes the bytes of an input buffer, the index i to search
// from and the limit the attempts stay below, and returns an index from i
// on, at most limit.  An attempt at any index it skips would find nothing
// and change nothing that can be seen beyond copying its first character:
// no match begins there.  How it searches (for a few short prefixes, or by
// the pairs of characters that can matter) is chosen when it is built.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rules/pattern_trie.h"

// The searches may use 32-byte vectors where the processor has them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TEV_WIDE_VECTORS 1
#endif

namespace tev {

// Set for every byte value that no search string begins with.
using StartFilter = std::array<bool, 256>;

StartFilter BuildStartFilter(const PatternTrie& trie);

struct Prefilter {
  // With the column known: the first index from i on at which an attempt
  // may find a match or leave a trace.  (Inline: the scans call it once per
  // attempt.)
  std::uint32_t NextCandidate(const std::uint8_t* bytes, std::uint32_t i,
                              std::uint32_t limit) const;
  // The first index from i on whose byte starts a search string; limit when
  // none comes.  While the column is undetermined an attempt at a start
  // recounts it, so only these are skipped then.
  std::uint32_t NextStart(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit) const;

  enum class Method : std::uint8_t {
    kPairs,     // attempts at pairs that cannot matter are skipped
    kPrefixes,  // attempts before the next of a few prefixes are skipped
  };
  Method method = Method::kPairs;

  StartFilter startFilter{};
  static constexpr int kFewStarts = 6;
  int startCount = 0;                                // byte values that start one
  std::array<std::uint8_t, kFewStarts> fewStarts{};  // them, when that few

  // For kPrefixes: a few short texts (up to kPrefixLength characters) such
  // that an attempt not beginning with one of them finds nothing and
  // changes nothing that can be seen: the first kPrefixLength characters
  // of the search strings (a shorter string whole), and every path of two
  // or more characters that carries no rule followed by a line feed (the
  // walk would read that line feed and move it back).  A line feed right
  // after the first character does no harm: it is read again at once.
  static constexpr int kPrefixLength = 8;
  struct Prefix {
    std::uint8_t length = 0;
    std::array<std::uint8_t, kPrefixLength> bytes{};
    // The offsets of the second and the last character the search
    // compares first (the first again for a one-character prefix).
    std::uint32_t SecondAt() const { return length > 1 ? 1u : 0u; }
    std::uint32_t LastAt() const { return length - 1u; }
  };
  int prefixCount = 0;
  int prefixMaxLength = 0;
  std::array<Prefix, kFewStarts> fewPrefixes{};
  // The prefixes' first kNibbleOffsets characters by their halves, for
  // looking up many positions at once: bit k of
  // prefixNibbles[offset][0][c & 15] & prefixNibbles[offset][1][c >> 4] is
  // set when prefix k has c at offset (or is shorter).  With one prefix per
  // bit the two halves together name c exactly.
  static constexpr int kNibbleOffsets = 4;
  using NibbleTable = std::array<std::uint8_t, 16>;
  std::array<std::array<NibbleTable, 2>, kNibbleOffsets> prefixNibbles{};
  // When every prefix begins with the same two characters (a single search
  // string's do): the distinct last characters of the prefixes, with their
  // offsets.  The search compares the two once and then these.
  bool onePair = false;
  int lastCount = 0;
  std::array<std::uint8_t, kFewStarts> lastOffsets{};
  std::array<std::uint8_t, kFewStarts> lastBytes{};
  // The searches may use the 32-byte vectors: the processor has them and
  // they were allowed.
  bool wideVectors = false;

  // For kPairs, by first + 256 * second character: whether an attempt
  // starting with them can find a match or leave a trace.  A clear bit
  // means the attempt finds nothing and only copies its first character:
  // the first is no one-character search string and the two begin no
  // search string.  (A line feed it reads second and moves back is read
  // again at once.)
  std::vector<std::uint64_t> pairMayMatter;
  bool PairMayMatter(std::uint8_t first, std::uint8_t second) const {
    const unsigned key = first + 256u * second;
    return ((pairMayMatter[key / 64] >> (key % 64)) & 1) != 0;
  }

  // For kPairs in UTF-8 texts, where a two-byte letter fills a pair: the
  // second and fourth bytes, that is the second letter, judged as well
  // (see EnableSecondLetters).  An attempt whose pair may matter is still
  // skipped when its first byte is no one-byte search string, neither of
  // its third and fourth bytes is a line feed, and no search string has
  // the second and fourth bytes it has (no search string of two or three
  // bytes has its second byte).
  bool secondLetters = false;
  std::array<bool, 256> oneByteRule{};
  std::vector<std::uint64_t> quadMayMatter;  // by second + 256 * fourth byte
  bool SecondLetterMayMatter(const std::uint8_t* at) const {
    if (oneByteRule[at[0]] || at[2] == '\n' || at[3] == '\n') return true;
    const unsigned key = at[1] + 256u * at[3];
    return ((quadMayMatter[key / 64] >> (key % 64)) & 1) != 0;
  }
};

// The searches NextCandidate and NextStart are made of.
// For kPrefixes: the first index at which one of the few prefixes begins,
// or the first from which the longest of them would reach limit (the walk
// looks at those), if that comes first.
std::uint32_t FindFewPrefixes(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                              const Prefilter& prefilter);
// The first index from i on, below limit, whose byte starts a search
// string; limit when none comes.
std::uint32_t SkipFiltered(const std::uint8_t* bytes, std::uint32_t i, std::uint32_t limit,
                           const Prefilter& prefilter);

inline std::uint32_t Prefilter::NextCandidate(const std::uint8_t* bytes, std::uint32_t i,
                                              std::uint32_t limit) const {
  if (method == Method::kPrefixes) {
    i = FindFewPrefixes(bytes, i, limit, *this);
    // (A prefix found begins with a start: nothing to skip.)
    return NextStart(bytes, i, limit);
  }
  for (;;) {
    while (i + 1 < limit && !PairMayMatter(bytes[i], bytes[i + 1])) ++i;
    if (!secondLetters || i + 3 >= limit || SecondLetterMayMatter(bytes + i)) break;
    ++i;
  }
  // A pair that may matter begins with a start: only the last character
  // before limit is left to the start filter.
  return i + 1 < limit ? i : NextStart(bytes, i, limit);
}

inline std::uint32_t Prefilter::NextStart(const std::uint8_t* bytes, std::uint32_t i,
                                          std::uint32_t limit) const {
  return i < limit && !startFilter[bytes[i]] ? i : SkipFiltered(bytes, i, limit, *this);
}

// The prefilter of trie: by prefixes when few suffice, else by pairs.
// wideVectors: the searches may use the 32-byte vectors.
Prefilter BuildPrefilter(const PatternTrie& trie, bool wideVectors);

// Makes a pairs prefilter of trie judge the second letter of UTF-8 text
// too (secondLetters); nothing for the prefixes method.
void EnableSecondLetters(Prefilter& prefilter, const PatternTrie& trie);

}  // namespace tev
