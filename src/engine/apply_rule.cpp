#include "engine/apply_rule.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/conversions.h"
#include "base/failure.h"
#include "engine/texts.h"

namespace tev {
namespace {

// Characters of the context before and after the position.
constexpr int kContextBefore = 35;
constexpr int kContextAfter = 40;

// Only the first character of the match stays in the output.
void Decline(TextStream& stream, const Match& match) { stream.Move(1 - match.length); }

MatchContext ContextOf(TextStream& stream, const Match& match) {
  MatchContext context;
  context.text = stream.TextAround(kContextBefore, kContextAfter, context.taken);
  context.highlightStart =
      match.length < context.taken ? static_cast<int>(context.taken - match.length + 1) : 1;
  context.highlightLength = context.taken - context.highlightStart + 1;
  return context;
}

// Asks the user about a rule in mode Y or N.  False: decline the match.
bool AskUser(RuleContext& run, ReplacementRule& rule, const Match& match) {
  run.progress.Show();
  MatchContext context = ContextOf(run.stream, match);
  std::string question = FetchHeapString(rule.questionText);
  run.stream.WritePending();  // the output so far is on disk while the user decides
  switch (run.confirmer.Ask(question, context, rule.confirmMode == 'Y')) {
    case kAnswerCancel:
      throw Failure::Aborted();
    case kAnswerKeep:
      return false;
    case kAnswerNever:
      rule.confirmMode = '-';
      return false;
    case kAnswerAlways:
      rule.confirmMode = ' ';
      break;
    default:
      break;
  }
  run.progress.Show();
  run.confirmer.LogChange(question, context);
  return true;
}

// The match leaves the output, the replacement text takes its place and the
// position moves by the resume offset.
void Replace(TextStream& stream, const ReplacementRule& rule, const Match& match) {
  stream.ReplaceTail(match.length, HeapView(rule.replacementText));
  if (!stream.Move(rule.resumeOffset)) throw Failure::Fatal(texts::kMarkerPastEnd);
}

// "<line>:<message>" through the sink, also under option N.
void WriteMessage(RuleContext& run, const ReplacementRule& rule) {
  std::string_view message = HeapView(rule.messageText);
  if (message.empty()) return;
  run.stream.WritePending();  // the line follows the blocks written before it
  run.progress.sink().MessageLine(JoinCut({IntegerToText(run.stream.line), ":", message}),
                                   run.encoding);
}

}  // namespace

void ApplyRule(RuleContext& run, const Match& match) {
  ReplacementRule& rule = run.rules.At(match.rule);
  if (!ConditionHolds(rule.conditionOp, rule.conditionValue, match.column) ||
      rule.confirmMode == '-') {
    Decline(run.stream, match);
    return;
  }
  if ((rule.confirmMode == 'Y' || rule.confirmMode == 'N') && !AskUser(run, rule, match)) {
    Decline(run.stream, match);
    return;
  }
  Replace(run.stream, rule, match);
  WriteMessage(run, rule);
}

}  // namespace tev
