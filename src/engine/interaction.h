// What the engine asks of the user interface during a run, through two
// small interfaces handed in by the application: a Confirmer for the
// questions of rules that ask, a ProgressSink for the progress display,
// Esc and the message lines of rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_encoding.h"

namespace tev {

// The answers to a question (the dialog's return codes).
enum ConfirmAnswer : int {
  kAnswerCancel = 0,  // Esc: the run ends
  kAnswerChange = 1,
  kAnswerKeep = 2,
  kAnswerAlways = 3,  // change, and from now on without asking
  kAnswerNever = 4,   // keep, and from now on without asking
};

// The text around a match as the dialog and the change log show it: the
// highlighted part (1-based start in text, length) is the match, cut at its
// front when it is longer than the characters the context holds before the
// position; taken of text's characters lie before the position.  The text
// is in the run's encoding, and starts, lengths and counts are in its
// characters.
struct MatchContext {
  std::string text;
  TextEncoding encoding = TextEncoding::kCp866;
  int taken = 0;
  int highlightStart = 1;
  int highlightLength = 0;
};

class Confirmer {
 public:
  virtual ~Confirmer() = default;
  // Asks the question about the match; the default answer is "change" when
  // changeByDefault, else "keep".  The output so far is on disk.
  virtual ConfirmAnswer Ask(std::string_view question, const MatchContext& context,
                            bool changeByDefault) = 0;
  // A change the user confirmed, logged where the user sees it.
  virtual void LogChange(std::string_view question, const MatchContext& context) = 0;
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // The line the run has reached, shown at once.
  virtual void ShowLine(std::int64_t line) = 0;
  // Whether the user has asked the run to end (a key read at each progress
  // check; other keys are dropped).
  virtual bool EscPressed() = 0;
  // A rule's message line, "<line>:<message>" in the run's encoding,
  // written in order with the output's blocks (they are on disk already).
  virtual void MessageLine(std::string_view text, TextEncoding encoding) = 0;
};

}  // namespace tev
