#include "ui/fatal_box.h"

#include "base/failure.h"
#include "console/screen.h"
#include "ui/messages.h"

namespace tev {
namespace {

constexpr std::size_t kMessageWidth = 78;
constexpr int kBoxTop = 10;
constexpr int kMessageRow = 11;
constexpr int kBoxBottom = 12;
constexpr std::uint8_t kBoxAttribute = 0x4E;  // yellow on red

}  // namespace

void DrawFatalBox(std::string_view message) {
  Screen& screen = TheScreen();
  screen.frameChars = kDoubleFrame;
  screen.SetForeground(14);
  screen.SetBackground(4);
  screen.DefineWindow(1, 1, kScreenColumns, kScreenRows);
  screen.MoveCursor(2, kMessageRow);
  screen.WriteText(message.substr(0, kMessageWidth));
  // The rest of the row takes the red background up to column 80.
  screen.ClearToLineEnd();
  screen.DrawBox(1, kBoxTop, kScreenColumns, kBoxBottom, kBoxAttribute, kBoxAttribute, "");

  screen.DefineWindow(1, 1, kScreenColumns, kScreenRows);
  screen.SetForeground(15);
  screen.SetBackground(0);
  screen.MoveCursor(1, kScreenRows);
  screen.ClearToLineEnd();
}

void FatalBox(std::string_view message) {
  DrawFatalBox(message);
  EndingMessage(message.substr(0, kMessageWidth));
  // The one fatal path that ends with exit code 0; the box stays on screen.
  throw Failure::Quiet(kExitDone);
}

}  // namespace tev
