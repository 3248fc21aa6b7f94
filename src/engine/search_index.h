// SearchIndex: what the scanning loops look up, built once from the rules' trie
// and the rules after the lists are loaded.
//
// It holds the prefilter (where the next attempt worth making begins), the
// walk table, and what the direct scan needs of every rule.  Nothing in it
// changes during the run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/skip_search.h"
#include "engine/walk_table.h"
#include "rules/pattern_trie.h"
#include "rules/replacement_rule.h"

namespace tev {

struct SearchIndex {
  Prefilter prefilter;
  // Some search string holds a line feed.
  bool feedInSearchStrings = false;
  // Match columns count UTF-8 characters (the run scans with
  // ScanDirectCountingCharacters and FindMatchCountingCharacters): set by
  // the run, after BuildSearchIndex, for a UTF-8 run whose rules carry a
  // column condition.
  bool characterColumns = false;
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
  // By walk state, for the stretch scan's tight loop: the state's rule's
  // replacementAt | replacementSize << 32 | replacementHasFeed << 48, so
  // that a match costs one lookup where ruleAt and directRules cost two in
  // a row.  Only for lists that only replace, searched by pairs without a
  // line feed in a search string (the loop serves no others); else empty.
  std::vector<std::uint64_t> replacementByState;
  std::string_view ReplacementOf(const DirectRule& rule) const {
    return {texts.data() + rule.replacementAt, rule.replacementSize};
  }
};

// Built from the rules once they are all loaded.  wideVectorsAllowed: the
// wider vectors may be chosen where the processor has them (the narrower
// ones give the same results on every processor).
SearchIndex BuildSearchIndex(const RuleSet& rules, bool wideVectorsAllowed = true);

// True when every rule of the run only replaces, without a condition.
bool OnlyPlainRules(const SearchIndex& index);

}  // namespace tev
