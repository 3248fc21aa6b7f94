// The confirmation dialog of rules that ask: the place of the match and the
// rule's question in two framed areas, four buttons, Esc to cancel.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/dialog.h"

namespace tev {

// Answer codes of ConfirmReplacement.
enum ConfirmAnswer : int {
  kAnswerCancel = 0,
  kAnswerChange = 1,
  kAnswerKeep = 2,
  kAnswerAlways = 3,
  kAnswerNever = 4,
};

struct ConfirmDialog {
  Dialog* dialog = nullptr;
  Button* yesButton = nullptr;
  Button* noButton = nullptr;
};
ConfirmDialog& TheConfirmDialog();

// Builds the dialog once, with the settings in their final state.
void BuildConfirmDialog();
// Draws the two framed areas with the two lines; highlightStart 0: none.
void DrawConfirmFrame(std::string_view line, std::string_view question,
                      int highlightStart, int highlightLength);
// Asks; the screen and currentAttribute are as before when it returns.
int ConfirmReplacement(std::string_view question, std::string_view context,
                       int highlightStart, int highlightLength);

}  // namespace tev
