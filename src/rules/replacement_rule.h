// ReplacementRule: everything of one list rule except its search text,
// which is the path from the trie's root to the node carrying the rule.
// Records are kept in one store in the order they are attached; a node's
// rule is the record's id (1 for the first rule, 0 for none).  Records and
// their heap strings stay until the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/conversions.h"

namespace tev {

struct ReplacementRule {
  std::int32_t resumeOffset = 0;  // move after the replacement
  char confirmMode = ' ';         // ' ' replace, 'Y'/'N' ask, '-' never
  char conditionOp = ' ';         // ' ' none, or '=', '#', '<', '>'
  std::int16_t conditionValue = 0;
  HeapString replacementText = nullptr;
  HeapString questionText = nullptr;
  HeapString messageText = nullptr;
};

// Whether a column condition holds for column (the column of a match's
// first character + 1): op is ' ' for none (it always holds), or '>', '<',
// '=' or '#' (not equal) against value.
inline bool ConditionHolds(char op, std::int16_t value, std::int16_t column) {
  switch (op) {
    case '>': return column > value;
    case '<': return column < value;
    case '=': return column == value;
    case '#': return column != value;
    default: return true;
  }
}

// The rule with the given id (ids start at 1; 0 is "no rule").
ReplacementRule& RuleAt(std::uint32_t id);
// Number of rules attached so far.
std::uint32_t RuleCount();
// True when any rule carries a column condition.
bool AnyRuleHasCondition();

// Stores a rule on the trie's current node and resets the cursor; a second
// rule for the same search text is the list error "Аргумент замены
// встретился дважды:" with ruleLabel (exit 4).
void AttachRule(std::string_view replacementText, std::int32_t resumeOffset,
                std::int16_t conditionValue, char conditionOp, char confirmMode,
                std::string_view questionText, std::string_view messageText,
                std::string_view ruleLabel);

// Tests only: empties the rule store and resets the trie to an empty root,
// giving their memory back to the heap layer.
void ResetRulesForTest();

}  // namespace tev
