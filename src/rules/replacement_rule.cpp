#include "rules/replacement_rule.h"

#include "base/heap.h"
#include "base/failure.h"
#include "rules/pattern_trie.h"
#include "rules/texts.h"

namespace tev {
namespace {

// The heap room of one record as laid out in a list's memory: offset(4),
// confirm mode(1), operator(1), value(2) and three text references(4 each).
constexpr std::size_t kRecordBytes = 20;

void ReleaseHeapString(HeapString text) {
  if (text != nullptr) heap::Release(text, std::size_t{text[0]} + 1);
}

}  // namespace

RuleSet::~RuleSet() {
  for (ReplacementRule& rule : rules_) {
    ReleaseHeapString(rule.replacementText);
    ReleaseHeapString(rule.questionText);
    ReleaseHeapString(rule.messageText);
    heap::Refund(kRecordBytes);
  }
}

void RuleSet::Attach(std::string_view replacementText, std::int32_t resumeOffset,
                     std::int16_t conditionValue, char conditionOp, char confirmMode,
                     std::string_view questionText, std::string_view messageText,
                     const ShownText& ruleLabel) {
  PatternTrie& trie = trie_;
  if (trie.RuleOf(trie.current()) != PatternTrie::kNoRule) {
    throw Failure::ListError(ShownText{std::string(rule_texts::kDuplicate.view())}, ruleLabel);
  }
  if (!heap::Charge(kRecordBytes)) throw Failure::OutOfMemory();
  ReplacementRule& rule = rules_.emplace_back();
  trie.SetRule(trie.current(), Count());

  rule.resumeOffset = resumeOffset;
  rule.confirmMode = confirmMode;
  rule.replacementText = StoreHeapString(replacementText);
  rule.questionText = StoreHeapString(questionText);
  rule.messageText = StoreHeapString(messageText);
  trie.ResetCursor();
  rule.conditionOp = conditionOp;
  rule.conditionValue = conditionValue;
  if (conditionOp != ' ') anyCondition_ = true;
  if (resumeOffset < 0) anyMovesBack_ = true;
  if (confirmMode == 'Y' || confirmMode == 'N') anyAsks_ = true;
}

}  // namespace tev
