/*
 * Draws the line number through BottomLine, polls for Esc and passes message lines to
 * DosWriteLine, keeping no state.
 */
#include "ui/progress_line.h"

#include "base/conversions.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "ui/messages.h"

namespace tev {

void ProgressLine::ShowLine(std::int64_t line) {
  BottomLine(IntegerToText(line));
  PresentScreen();
}

bool ProgressLine::EscPressed() {
  Keyboard& keyboard = TheKeyboard();
  // GetKey runs only when a key waits; any key but Esc is used up.
  return keyboard.KeyAvailable() && keyboard.GetKey() == kKeyEsc;
}

void ProgressLine::MessageLine(std::string_view text, TextEncoding encoding) {
  TheScreen().MoveCursor(1, kScreenRows);
  DosWriteLine(text, encoding);
}

}  // namespace tev
