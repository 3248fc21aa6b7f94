#include "rules/replacement_rule.h"

#include <deque>

#include "base/heap.h"
#include "ui/messages.h"
#include "rules/pattern_trie.h"
#include "rules/texts.h"

namespace tev {
namespace {

// The heap room of one record as laid out in a list's memory: offset(4),
// confirm mode(1), operator(1), value(2) and three text references(4 each).
constexpr std::size_t kRecordBytes = 20;

struct RuleStore {
  std::deque<ReplacementRule> rules;  // references stay valid as it grows
  bool anyCondition = false;
};

RuleStore& Store() {
  static RuleStore store;
  return store;
}

void ReleaseHeapString(HeapString text) {
  if (text != nullptr) heap::Release(text, std::size_t{text[0]} + 1);
}

}  // namespace

ReplacementRule& RuleAt(std::uint32_t id) { return Store().rules[id - 1]; }

std::uint32_t RuleCount() { return static_cast<std::uint32_t>(Store().rules.size()); }

bool AnyRuleHasCondition() { return Store().anyCondition; }

void AttachRule(std::string_view replacementText, std::int32_t resumeOffset,
                std::int16_t conditionValue, char conditionOp, char confirmMode,
                std::string_view questionText, std::string_view messageText,
                std::string_view ruleLabel) {
  PatternTrie& trie = TheTrie();
  if (trie.RuleOf(trie.current()) != PatternTrie::kNoRule) {
    ListError(rule_texts::kDuplicate, ruleLabel);
  }
  if (!heap::Charge(kRecordBytes)) OutOfMemory();
  RuleStore& store = Store();
  ReplacementRule& rule = store.rules.emplace_back();
  trie.SetRule(trie.current(), RuleCount());

  rule.resumeOffset = resumeOffset;
  rule.confirmMode = confirmMode;
  rule.replacementText = StoreHeapString(replacementText);
  rule.questionText = StoreHeapString(questionText);
  rule.messageText = StoreHeapString(messageText);
  trie.ResetCursor();
  rule.conditionOp = conditionOp;
  rule.conditionValue = conditionValue;
  if (conditionOp != ' ') store.anyCondition = true;
}

void ResetRulesForTest() {
  RuleStore& store = Store();
  for (ReplacementRule& rule : store.rules) {
    ReleaseHeapString(rule.replacementText);
    ReleaseHeapString(rule.questionText);
    ReleaseHeapString(rule.messageText);
    heap::Refund(kRecordBytes);
  }
  store.rules.clear();
  store.anyCondition = false;
  TheTrie().Reset();
}

}  // namespace tev
