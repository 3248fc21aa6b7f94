/*
 * Puts text on the DOS character output or on the screen; the screen functions return at once
 * while an atomic flag is off, and DosWrite never looks at it. ShowFailure picks the rows by the
 * failure's kind, then passes the same text to EndingMessage. EndProgram has to come last, since
 * it does not return.
 */
#include "ui/messages.h"

#include <unistd.h>

#include <atomic>

#include "base/conversions.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace tev {
namespace {

std::atomic<bool> screenMessages{true};

}  // namespace

void SetScreenMessages(bool on) { screenMessages.store(on, std::memory_order_relaxed); }
bool ScreenMessagesOn() { return screenMessages.load(std::memory_order_relaxed); }

void DosWrite(std::string_view text, TextEncoding encoding) {
  // The check stands before the output, so a noted Ctrl-C ends the run with this text unwritten.
  TheKeyboard().EndIfBreakNoted();
  DosOutput(text, encoding);
}

void DosWriteLine(std::string_view text, TextEncoding encoding) {
  DosWrite(text, encoding);
  DosOutput("\r\n");
}

void StatusMessage(std::string_view text, TextEncoding encoding) {
  if (!ScreenMessagesOn()) return;
  Screen& screen = TheScreen();
  // Scrolling by two frees rows 24 and 25: the text takes row 24 and row 25 stays blank.
  screen.ScrollRectUp(1, 1, kScreenColumns, kScreenRows, 2);
  screen.MoveCursor(1, kScreenRows - 1);
  screen.WriteText(text, encoding);
}

void BottomLine(std::string_view text) {
  if (!ScreenMessagesOn()) return;
  Screen& screen = TheScreen();
  screen.MoveCursor(1, kScreenRows);
  screen.WriteText(text);
  screen.ClearToLineEnd();
}

void ScrollMessage(std::string_view text, TextEncoding encoding) {
  if (!ScreenMessagesOn()) return;
  Screen& screen = TheScreen();
  screen.WriteText(text, encoding);
  screen.ScrollRectUp(1, 1, kScreenColumns, kScreenRows, 1);
  screen.MoveCursor(1, kScreenRows);
}

void EndingMessage(std::string_view text, TextEncoding encoding) {
  if (ScreenMessagesOn() && !HaveTerminal()) StandardErrorLine(text, encoding);
}

void ShowFailure(const Failure& failure) {
  const TextEncoding encoding = failure.encoding;
  std::string_view message = CharacterPrefix(failure.message, encoding, kMaxText);
  switch (failure.kind) {
    case Failure::Kind::kFatal:
    case Failure::Kind::kMessage:
    case Failure::Kind::kAborted:
      StatusMessage(message, encoding);
      EndingMessage(message, encoding);
      break;
    case Failure::Kind::kListError: {
      ScrollMessage("");
      ScrollMessage(message, encoding);
      // The three blanks count toward kMaxText. The string must outlive shownDetail, which only
      // views it.
      std::string detail(3, ' ');
      detail.append(failure.detail);
      std::string_view shownDetail = CharacterPrefix(detail, encoding, kMaxText);
      ScrollMessage(shownDetail, encoding);
      EndingMessage(message, encoding);
      EndingMessage(shownDetail, encoding);
      break;
    }
    case Failure::Kind::kQuiet:
      break;
  }
}

void EndProgram(int code) {
  EndConsole();
  FlushDosOutput();
  // _exit runs no destructors and flushes no stdio buffers, hence the explicit flush before it.
  _exit(code);
}

}  // namespace tev
