// SearchIndex: what the scanning loop looks up, built once from the rules' trie
// and the rules after the lists are loaded.
//
// It holds the start filter, the root's children, the few start bytes or
// short prefixes that stretches without an attempt worth making are
// searched for, the table of character pairs that can matter, the walk
// table, and what the direct scan needs of every rule.  Nothing in it
// changes during the run.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The search loop may use 32-byte vectors where the processor has them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TEV_WIDE_VECTORS 1
#endif

#include "engine/walk_table.h"
#include "rules/pattern_trie.h"
#include "rules/replacement_rule.h"

namespace tev {

// Set for every byte value that no search string begins with.
using StartFilter = std::array<bool, 256>;

StartFilter BuildStartFilter(PatternTrie& trie);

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

// Built from the rules once they are all loaded.  wideVectorsAllowed: the
// wider vectors may be chosen where the processor has them (the narrower
// ones give the same results on every processor).
SearchIndex BuildSearchIndex(RuleSet& rules, bool wideVectorsAllowed = true);

}  // namespace tev
