// The longest-match search of one attempt.
//
// An attempt reads one character from TheStream() (the stream copies it to
// the output at once).  A character that starts no search string ends the
// attempt through the start filter.  Otherwise the walk goes down
// TheTrie() as deep as the text allows and keeps the deepest node that
// carries a rule; every character read beyond that match is moved back onto
// the push-back stack.  The walked path is counted, not stored, so search
// texts of any length match in constant memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <string_view>

// The search loop may use 32-byte vectors where the processor has them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TEV_WIDE_VECTORS 1
#endif

#include "engine/walk_table.h"
#include "rules/pattern_trie.h"
#include "stream/text_stream.h"

namespace tev {

// Set for every byte value that no search string begins with.
using StartFilter = std::array<bool, 256>;

// The outcome of an attempt that found a match.
struct Match {
  PatternTrie::NodeRef node = 0;  // the deepest node with a rule
  std::int64_t length = 0;        // characters from the root to node
  std::int16_t column = 0;        // column of the first character + 1
};

StartFilter BuildStartFilter();

// What the search loop looks up per character: the start filter and the
// root's child for every byte value (0 for none).
// When only a few byte values start search strings, they are also kept as a
// list, so that stretches between them can be found many bytes at a time.
struct SearchIndex {
  static constexpr int kFewStarts = 6;
  StartFilter startFilter{};
  std::array<PatternTrie::NodeRef, 256> rootChild{};
  int startCount = 0;                        // byte values that start one
  std::array<std::uint8_t, kFewStarts> fewStarts{};  // them, when that few
  // A few short texts (up to kPrefixLength characters), when that few
  // suffice, such that an attempt not beginning with one of them finds
  // nothing and changes nothing that can be seen: the first kPrefixLength
  // characters of the search strings (a shorter string whole), and every
  // path of two or more characters that carries no rule followed by a line
  // feed (the walk would read that line feed and move it back).  A line
  // feed right after the first character does no harm: it is read again
  // at once.  prefixCount is 0 when more would be needed.
  static constexpr int kPrefixLength = 4;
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
  // By first + 256 * second character: whether an attempt starting with
  // them can find a match or leave a trace.  A clear bit means the attempt
  // finds nothing and only copies its first character: the first is no
  // one-character search string and the two begin no search string.  (A
  // line feed it reads second and moves back is read again at once.)
  std::vector<std::uint64_t> pairMayMatter;
  bool PairMayMatter(std::uint8_t first, std::uint8_t second) const {
    const unsigned key = first + 256u * second;
    return ((pairMayMatter[key / 64] >> (key % 64)) & 1) != 0;
  }
  bool feedInSearchStrings = false;
  // The processor has the wider (32-byte) vectors.
  bool wideVectors = false;
  // The whole walk through a table of child numbers.
  WalkTable walk;
  // By rule id: how the direct scan may apply the rule itself.  Rules that
  // ask, report or move after the replacement are left to ApplyRule.
  // Kept small: the scan looks one up for every match.
  struct DirectRule {
    enum Kind : std::uint8_t { kApplyRule, kReplace } kind = kApplyRule;
    char conditionOp = ' ';
    std::int16_t conditionValue = 0;
    bool replacementHasFeed = false;
    std::uint16_t replacementSize = 0;
    std::uint32_t replacementAt = 0;  // in texts, padded for ReplaceDirect
  };
  std::vector<DirectRule> directRules;
  std::vector<char> texts;
  std::string_view ReplacementOf(const DirectRule& rule) const {
    return {texts.data() + rule.replacementAt, rule.replacementSize};
  }
};

SearchIndex BuildSearchIndex();
// Whether BuildSearchIndex may choose the wider vectors where the processor
// has them (it may unless told otherwise; the narrower ones give the same
// results on every processor).
void AllowWideVectors(bool allowed);

// One attempt at the position of stream (the program's one stream, passed
// in to keep the per-character path free of look-ups).  True: match is filled in, the
// trie's current is match.node and the stream stands right after the
// matched text (the last match.length characters of the output).  False:
// the attempt's first character stays in the output and the position is
// right after it.
bool FindMatch(TextStream& stream, const StartFilter& startFilter, Match& match);

// Many attempts at once, straight from the stream's input buffer, with the
// very effects that FindMatch attempts would have: a stretch of attempts
// that find nothing is copied in bulk; a match whose rule only replaces
// (no question, no message, resume offset 0) is applied, or declined by its
// condition, as ApplyRule would do it, and the scan goes on; the first
// other match is completed as FindMatch completes it.  It covers only what
// it can do exactly and leaves the rest to FindMatch: attempts while
// push-back is pending or the column is undetermined, walks that would read
// beyond the input buffer, and walks that would make the output buffer be
// written out.
enum class DirectScan {
  kNothing,  // no attempt made: FindMatch makes the next one
  kCopied,   // attempts that found nothing or were applied at once
  kMatched,  // ... and then one that found match, as FindMatch returns true
};
DirectScan ScanDirect(TextStream& stream, const SearchIndex& index, Match& match);

}  // namespace tev
