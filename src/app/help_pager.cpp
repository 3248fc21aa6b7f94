#include "app/help_pager.h"

#include <algorithm>

#include "app/program_tail.h"
#include "app/settings.h"
#include "app/texts.h"
#include "base/conversions.h"
#include "base/shown_text.h"
#include "console/keyboard.h"
#include "console/screen.h"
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
  if (path.empty()) {
    StatusMessage(texts::kHelpNeedsDos3);
    return;
  }
  ProgramTail tail;
  if (!tail.Open(path)) {
    const ShownText message = JoinWithName(stream_texts::kCannotOpenFile, path);
    StatusMessage(message.text, message.encoding);
    return;
  }
  std::int64_t at = tail.Find(HelpMarker());
  if (at < 0) {
    StatusMessage(texts::kNoHelp);
    return;
  }
  // The marker, then one separator byte of any value, then the text.
  std::size_t start = std::min(tail.length(), static_cast<std::size_t>(at) + 5);
  PageHelpText(std::string_view(reinterpret_cast<const char*>(tail.bytes()) + start,
                                tail.length() - start));
}

void ShowHelp() { ShowHelpOf(OwnProgramPath()); }

}  // namespace tev
