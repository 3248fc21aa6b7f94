#include "engine/apply_rule.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/conversions.h"
#include "console/screen.h"
#include "ui/confirm_dialog.h"
#include "ui/messages.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "engine/progress.h"
#include "engine/texts.h"
#include "rules/replacement_rule.h"
#include "stream/text_stream.h"

namespace tev {
namespace {

// Characters of the context before and after the position.
constexpr int kContextBefore = 35;
constexpr int kContextAfter = 40;
// Characters of the context after the position written to the change log.
constexpr std::size_t kLogTail = 90;

// A heap string read in place: its length byte, then its characters; a
// text never stored reads as empty.
std::string_view HeapText(HeapString text) {
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text + 1), text[0]};
}

// Only the first character of the match stays in the output.
void Decline(const Match& match) { TheStream().Move(1 - match.length); }

// The text around a match as the dialog and the change log show it: the
// highlighted part is the match, cut at its front when it is longer than
// the characters the context holds before the position.
struct MatchContext {
  std::string text;
  int taken = 0;  // characters of text before the position
  int highlightStart = 1;
  int highlightLength = 0;
};

MatchContext ContextOf(const Match& match) {
  MatchContext context;
  context.text = TheStream().TextAround(kContextBefore, kContextAfter, context.taken);
  context.highlightStart =
      match.length < context.taken ? static_cast<int>(context.taken - match.length + 1) : 1;
  context.highlightLength = context.taken - context.highlightStart + 1;
  return context;
}

// The change log of a confirmed change: row 24 gets the line number and the
// question, the bottom row the context with the match highlighted.
void WriteChangeLog(std::string_view question, const MatchContext& context) {
  if (!TheRunState().screenOutput) return;
  ShowProgress();
  ScrollMessage(JoinCut({" ", question}));

  Screen& screen = TheScreen();
  const SettingsBlock& settings = TheSettings();
  std::string_view text = context.text;
  auto start = static_cast<std::size_t>(context.highlightStart - 1);
  auto length = static_cast<std::size_t>(context.highlightLength);
  auto taken = static_cast<std::size_t>(context.taken);
  std::uint8_t saved = screen.currentAttribute;
  screen.currentAttribute = settings.textColor;
  screen.WriteText(text.substr(0, start));
  screen.currentAttribute = settings.highlightColor;
  screen.WriteText(text.substr(start, length));
  screen.currentAttribute = settings.textColor;
  ScrollMessage(text.substr(std::min(taken, text.size()), kLogTail));
  screen.currentAttribute = saved;
  screen.ClearToLineEnd();
}

// Asks the user about a rule in mode Y or N.  False: decline the match.
bool AskUser(ReplacementRule& rule, const Match& match) {
  ShowProgress();
  MatchContext context = ContextOf(match);
  ConfirmDialog& confirm = TheConfirmDialog();
  if (confirm.dialog != nullptr) {
    confirm.dialog->currentButton =
        rule.confirmMode == 'Y' ? confirm.yesButton : confirm.noButton;
  }
  std::string question = FetchHeapString(rule.questionText);
  TheStream().WritePending();  // the output so far is on disk while the user decides
  switch (ConfirmReplacement(question, context.text, context.highlightStart,
                             context.highlightLength)) {
    case kAnswerCancel:
      AbortRun();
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
  WriteChangeLog(question, context);
  return true;
}

// The match leaves the output, the replacement text takes its place and the
// position moves by the resume offset.
void Replace(const ReplacementRule& rule, const Match& match) {
  TextStream& stream = TheStream();
  stream.ReplaceTail(match.length, HeapText(rule.replacementText));
  if (!stream.Move(rule.resumeOffset)) FatalError(texts::kMarkerPastEnd);
}

// "<line>:<message>" on the standard output, also under option N.
void WriteMessage(const ReplacementRule& rule) {
  std::string_view message = HeapText(rule.messageText);
  if (message.empty()) return;
  TheScreen().MoveCursor(1, kScreenRows);
  TheStream().WritePending();  // the line follows the blocks written before it
  DosWriteLine(JoinCut({IntegerToText(TheStream().line), ":", message}));
}

}  // namespace

void ApplyRule(const Match& match) {
  ReplacementRule& rule = RuleAt(match.rule);
  if (!ConditionHolds(rule.conditionOp, rule.conditionValue, match.column) ||
      rule.confirmMode == '-') {
    Decline(match);
    return;
  }
  if ((rule.confirmMode == 'Y' || rule.confirmMode == 'N') && !AskUser(rule, match)) {
    Decline(match);
    return;
  }
  Replace(rule, match);
  WriteMessage(rule);
}

}  // namespace tev
