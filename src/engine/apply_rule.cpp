#include "engine/apply_rule.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/conversions.h"
#include "base/text_encoding.h"
#include "base/failure.h"
#include "engine/texts.h"

namespace tev {
namespace {

// Only the first character of the match stays in the output.
void Decline(TextStream& stream, const Match& match) { stream.Move(1 - match.length); }

// The characters of the match, the last match.length bytes of the output
// (CharacterCount of them).  A match of more than 4 bytes for each
// character the context takes before the position holds more characters
// than that: it is not counted, its front is cut anyway.
std::int64_t MatchCharacters(TextStream& stream, const Match& match, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp866 || match.length > 4 * kContextBefore) return match.length;
  int taken = 0;
  const std::string matched = stream.TextAround(static_cast<int>(match.length), 0, taken);
  return static_cast<std::int64_t>(CharacterCount(matched, encoding));
}

MatchContext ContextOf(TextStream& stream, const Match& match, TextEncoding encoding) {
  MatchContext context;
  context.encoding = encoding;
  const std::int64_t length = MatchCharacters(stream, match, encoding);
  context.text = stream.TextAround(kContextBefore, kContextAfter, context.taken, encoding);
  context.highlightStart =
      length < context.taken ? static_cast<int>(context.taken - length + 1) : 1;
  context.highlightLength = context.taken - context.highlightStart + 1;
  return context;
}

// Asks the user about a rule in mode Y or N.  False: decline the match.
bool AskUser(RuleContext& run, ReplacementRule& rule, const Match& match) {
  run.progress.Show();
  MatchContext context = ContextOf(run.stream, match, run.encoding);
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
// position moves by the resume offset (in UTF-8, by characters).
void Replace(TextStream& stream, const ReplacementRule& rule, const Match& match,
             TextEncoding encoding) {
  stream.ReplaceTail(match.length, HeapView(rule.replacementText));
  const bool moved = encoding == TextEncoding::kUtf8 ? stream.MoveCharacters(rule.resumeOffset)
                                                     : stream.Move(rule.resumeOffset);
  if (!moved) throw Failure::Fatal(texts::kMarkerPastEnd);
}

void WriteMessage(RuleContext& run, const ReplacementRule& rule) {
  WriteMessageLine(run.stream, run.progress.sink(), HeapView(rule.messageText), run.stream.line,
                   run.encoding);
}

}  // namespace

void WriteMessageLine(TextStream& stream, ProgressSink& sink, std::string_view message,
                      std::int64_t line, TextEncoding encoding) {
  if (message.empty()) return;
  stream.WritePending();  // the line follows the blocks written before it
  std::string text = IntegerToText(line);
  text += ':';
  text.append(message);
  sink.MessageLine(CharacterPrefix(text, encoding, kMaxText), encoding);
}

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
  Replace(run.stream, rule, match, run.encoding);
  WriteMessage(run, rule);
}

}  // namespace tev
