#include "app/help_pager.h"

#include <algorithm>

#include "app/program_tail.h"
#include "app/settings.h"
#include "app/texts.h"
#include "base/conversions.h"
#include "base/shown_text.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "stream/texts.h"
#include "ui/messages.h"

namespace tev {
namespace {

constexpr char kLineFeed = 10;
constexpr char kFormFeed = 12;
constexpr char kTab = 9;
constexpr char kReturn = 13;

void ScrollScreenUp() { TheScreen().ScrollRectUp(1, 1, kScreenColumns, kScreenRows, 1); }

// Shows the pending line on a fresh bottom row.  A line longer than the row
// is cut at column 80: one text line is always one screen row, so the page
// breaks the author placed keep the pages he counted.
void FlushHelpLine(std::string& pending) {
  Screen& screen = TheScreen();
  ScrollScreenUp();
  screen.MoveCursor(1, kScreenRows);
  screen.WriteText(std::string_view(pending).substr(0, kScreenColumns));
  pending.clear();
}

// The first GetKey is the wait for a key (without a terminal it answers Esc
// at once); then every key already waiting is read as well.
bool ReadWaitingKeysForEsc() {
  Keyboard& keyboard = TheKeyboard();
  bool esc = keyboard.GetKey() == kKeyEsc;
  while (keyboard.KeyAvailable()) {
    if (keyboard.GetKey() == kKeyEsc) esc = true;
  }
  return esc;
}

// True for Esc.  The prompt comes off again and the earlier rows go back.
bool HelpPagePrompt() {
  Screen& screen = TheScreen();
  ScrollScreenUp();
  screen.MoveCursor(1, kScreenRows);
  screen.WriteText(texts::kHelpPrompt);
  bool esc = ReadWaitingKeysForEsc();
  screen.ScrollRectDown(1, 1, kScreenColumns, kScreenRows, 1);
  return esc;
}

// The help text in the file at path, read into tail; false with the
// message why there is none.
bool FindHelpText(const std::string& path, ProgramTail& tail, std::string_view& text,
                  ShownText& why) {
  if (path.empty()) {
    why = ShownText{std::string(texts::kHelpNeedsDos3.view()), TextEncoding::kCp866};
    return false;
  }
  if (!tail.Open(path)) {
    why = JoinWithName(stream_texts::kCannotOpenFile, path);
    return false;
  }
  std::int64_t at = tail.Find(HelpMarker());
  if (at < 0) {
    why = ShownText{std::string(texts::kNoHelp.view()), TextEncoding::kCp866};
    return false;
  }
  // The marker, then one separator byte of any value, then the text up to
  // its NUL byte or the window's end.
  std::size_t start = std::min(tail.length(), static_cast<std::size_t>(at) + 5);
  text = std::string_view(reinterpret_cast<const char*>(tail.bytes()) + start,
                          tail.length() - start);
  text = text.substr(0, text.find('\0'));
  return true;
}

}  // namespace

void PageHelpText(std::string_view text) {
  std::string pending;
  if (text.empty()) {
    FlushHelpLine(pending);
    return;
  }
  for (char c : text) {
    switch (c) {
      case kLineFeed:
        FlushHelpLine(pending);
        break;
      case kFormFeed:
        if (HelpPagePrompt()) return;  // the pending line is not shown
        break;
      case kTab:
        AppendCut(pending, " ");
        break;
      case kReturn:
        break;
      default:
        AppendCut(pending, std::string_view(&c, 1));
        break;
    }
  }
  FlushHelpLine(pending);
}

void ShowHelpOf(const std::string& path) {
  ProgramTail tail;
  std::string_view text;
  ShownText why;
  if (!FindHelpText(path, tail, text, why)) {
    StatusMessage(why.text, why.encoding);
    return;
  }
  PageHelpText(text);
}

void ShowHelp() { ShowHelpOf(OwnProgramPath()); }

bool PrintHelpOf(const std::string& path) {
  ProgramTail tail;
  std::string_view text;
  ShownText why;
  if (!FindHelpText(path, tail, text, why)) {
    StandardErrorLine(why.text, why.encoding);
    return false;
  }
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != kFormFeed) plain.push_back(c);
  }
  DosWrite(plain);
  return true;
}

}  // namespace tev
