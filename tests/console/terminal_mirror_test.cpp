// The terminal's picture of the screen, in memory: how far earlier output
// is scrolled, which cells are sent, where the prompt goes, which rows a
// short terminal shows.
#include "console/terminal_mirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/glyph_encoder.h"
#include "console/screen.h"

namespace tev {
namespace {

// The bytes of scrolls: line feeds at the bottom row.
std::string Scrolls(int rows, int count) {
  return "\x1b[0m\x1b[" + std::to_string(rows) + ";1H" + std::string(static_cast<std::size_t>(count), '\n');
}

int LineFeeds(const std::string& out) {
  return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

class TerminalMirrorTest : public ::testing::Test {
 protected:
  std::string Update(int scrolls = 0) {
    std::string out;
    mirror.Update(screen, scrolls, glyphs, out);
    return out;
  }
  std::string PromptLine() const {
    std::string out;
    mirror.AppendPromptLine(out);
    return out;
  }

  Screen screen;
  GlyphEncoder glyphs{"UTF-8"};
  TerminalMirror mirror;
};

// Earlier output on rows 1 to 10: drawing on row 5 scrolls it up by six
// rows (rows 5 to 10 leave), drawing on row 2 later by three more; drawing
// below it, or blank cells over it, scroll nothing.
TEST_F(TerminalMirrorTest, EarlierOutputScrollsJustEnough) {
  mirror.Start(25, 80, 10);
  screen.WriteAt("below", 20, 1, 0x07);
  EXPECT_EQ(LineFeeds(Update()), 0);
  EXPECT_EQ(mirror.EarlierRows(), 10);

  screen.WriteAt("box", 5, 10, 0x1E);
  std::string out = Update();
  EXPECT_EQ(out.find(Scrolls(25, 6)), 6u) << out;  // right after the cursor is hidden
  EXPECT_EQ(LineFeeds(out), 6);
  EXPECT_EQ(mirror.EarlierRows(), 4);

  screen.WriteAt("top", 2, 1, 0x07);
  EXPECT_EQ(LineFeeds(Update()), 3);
  EXPECT_EQ(mirror.EarlierRows(), 1);
  EXPECT_EQ(mirror.FirstProgramRow(), 2);
}

// A whole-screen scroll moves earlier output up with everything else.
TEST_F(TerminalMirrorTest, WholeScreenScrollsMoveEarlierOutput) {
  mirror.Start(25, 80, 10);
  EXPECT_EQ(Update(2), "\x1b[?25l" + Scrolls(25, 2) + "\x1b[0m\x1b[25;1H\x1b[?25h");
  EXPECT_EQ(mirror.EarlierRows(), 8);
}

// A row drawn for the first time is sent whole (its blanks too, so nothing
// earlier shows through); afterwards only the changed cell.
TEST_F(TerminalMirrorTest, FirstDrawSendsTheWholeRowThenOnlyChanges) {
  mirror.Start(25, 80, 0);
  screen.WriteAt("X", 20, 5, 0x07);
  std::string out = Update();
  EXPECT_NE(out.find("\x1b[20;1H\x1b[0;37;40m    X" + std::string(75, ' ')), std::string::npos)
      << out;
  EXPECT_EQ(out.find("\x1b[19;"), std::string::npos) << "a blank row was sent";

  screen.WriteAt("Y", 20, 7, 0x07);
  out = Update();
  EXPECT_NE(out.find("\x1b[20;7H\x1b[0;37;40mY\x1b[0m"), std::string::npos) << out;
}

TEST_F(TerminalMirrorTest, ColumnsPastTheWidthAreCut) {
  mirror.Start(25, 60, 0);
  screen.WriteAt(std::string(80, 'z'), 25, 1, 0x07);
  std::string out = Update();
  EXPECT_NE(out.find(std::string(60, 'z')), std::string::npos);
  EXPECT_EQ(out.find(std::string(61, 'z')), std::string::npos);
}

// The prompt's line: below the lowest row that shows anything, or at the
// cursor when that is lower; a scroll when the bottom row is taken; nothing
// when the program drew nothing.
TEST_F(TerminalMirrorTest, PromptLineBelowEverythingDrawn) {
  mirror.Start(25, 80, 3);
  Update();
  EXPECT_EQ(PromptLine(), "");

  screen.WriteAt("text", 10, 1, 0x07);
  screen.MoveCursor(5, 8);
  Update();
  EXPECT_EQ(PromptLine(), "\x1b[0m\x1b[11;1H");

  screen.MoveCursor(1, 14);
  Update();
  EXPECT_EQ(PromptLine(), "\x1b[0m\x1b[14;1H");

  screen.WriteAt("1", 25, 1, 0x07);
  Update();
  EXPECT_EQ(PromptLine(), "\x1b[0m\x1b[25;1H\n");
}

// A terminal of 12 rows shows screen rows 14 to 25, or the rows a wait is
// on; rows that do not fit are shown from their bottom.
TEST_F(TerminalMirrorTest, ShortTerminalShowsTheRowsWaitedOn) {
  mirror.Start(12, 80, 0);
  screen.WriteAt("frame", 1, 1, 0x07);
  std::string out = Update();
  EXPECT_EQ(mirror.RowOffset(), 12 - 25);
  EXPECT_EQ(out.find("frame"), std::string::npos);

  mirror.KeepInView(1, 7);
  out = Update();
  EXPECT_EQ(mirror.RowOffset(), 0);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;37;40mframe"), std::string::npos) << out;

  mirror.KeepInView(3, 20);
  Update();
  EXPECT_EQ(mirror.RowOffset(), 1 - 9);

  mirror.KeepInView(0, 0);
  Update();
  EXPECT_EQ(mirror.RowOffset(), 12 - 25);
}

// A resize: the program's rows (from row 4, below three rows of earlier
// output) are erased where the cursor's move says the terminal put them,
// the rows above them are earlier output; with the cursor unknown all that
// is shown is scrolled away.
TEST_F(TerminalMirrorTest, ResizeErasesTheOldRowsWhereTheTerminalMovedThem) {
  mirror.Start(25, 80, 3);
  screen.WriteAt("dialog", 5, 1, 0x07);
  screen.MoveCursor(1, 5);
  Update();
  ASSERT_EQ(mirror.CursorRow(), 5);

  std::string out;
  mirror.Resized(40, 100, 5 + 15, out);  // fifteen rows came back from the scrollback
  EXPECT_EQ(out, "\x1b[0m\x1b[19;1H\x1b[J");
  EXPECT_EQ(mirror.EarlierRows(), 18);
  EXPECT_EQ(mirror.RowOffset(), 15);

  out.clear();
  mirror.Resized(12, 60, 0, out);
  EXPECT_EQ(out, "\x1b[0m" + Scrolls(12, 12).substr(4));
  EXPECT_EQ(mirror.EarlierRows(), 0);
}

// On a tall terminal the screen stands on the bottom 25 rows.
TEST_F(TerminalMirrorTest, TallTerminalUsesItsBottomRows) {
  mirror.Start(40, 120, 0);
  screen.WriteAt("first", 1, 1, 0x07);
  std::string out = Update();
  EXPECT_EQ(mirror.RowOffset(), 15);
  EXPECT_NE(out.find("\x1b[16;1H\x1b[0;37;40mfirst"), std::string::npos) << out;
}

}  // namespace
}  // namespace tev
