/*
 * Checks the 80 by 25 text screen held in memory: writing, windows, scrolling, boxes with shadows,
 * saved rectangles and teletype output. Tests change a Screen through its drawing calls and then
 * read back single cells (character, attribute and, for characters outside CP866, a glyph code) or
 * whole rows. Cell and rectangle calls take the column first, while WriteAt takes the row first.
 * The window and cursor carry over from one call to the next, so the order of steps within a test
 * matters. SaveRect also depends on the simulated heap's capacity, which is shared by the whole
 * process.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "base/cp866.h"
#include "base/heap.h"

namespace tev {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.Reset(1, 1); }
  // The capacity is not part of the screen, so a limit set by one test would otherwise reach the
  // next.
  void TearDown() override { heap::SetCapacity(heap::kUnlimited); }

  // Fills every cell with a character telling its row ('A' + row - 1).
  void FillRows() {
    for (int row = 1; row <= kScreenRows; ++row) {
      // Row 1 is all 'A' and row 25 all 'Y', so a cell's letter tells which row it came from after
      // a scroll.
      screen.WriteAt(std::string(kScreenColumns, static_cast<char>('A' + row - 1)), row, 1, 0x07);
    }
  }

  Screen screen;
};

TEST_F(ScreenTest, ResetTakesAttributeUnderCursorWithoutBlink) {
  // The cell under the cursor holds 9Eh before the Reset, yet both that cell and currentAttribute
  // come out as 07h: the old colours do not survive.
  screen.Put(3, 4, Cell{'x', 0x9E});
  screen.currentAttribute = 0x4F;
  screen.frameChars = kDoubleFrame;
  screen.Reset(3, 4);
  EXPECT_EQ(screen.At(3, 4), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.currentAttribute, 0x07);
  EXPECT_EQ(screen.frameChars, kInitialFrame);
  EXPECT_EQ(screen.CursorColumn(), 3);
  EXPECT_EQ(screen.CursorRow(), 4);
}

TEST_F(ScreenTest, WriteTextCursorRule) {
  struct Case {
    int window[4];
    int column, row;  // relative start
    int length;
    int cursorColumn;  // absolute, afterwards
  } cases[] = {
      {{1, 1, 80, 25}, 2, 1, 78, 80},  // just inside: after the text
      {{1, 1, 80, 25}, 2, 1, 79, 2},   // reaches the edge: stays at the start
      {{1, 1, 80, 25}, 1, 1, 0, 1},    // empty: no move
      {{11, 5, 30, 9}, 1, 2, 19, 30},  // window edge counts, not the screen's
      {{11, 5, 30, 9}, 1, 2, 20, 11},
  };
  // The cursor moves only if start plus length is still inside the window. From column 2, 78
  // characters give 80, which fits; 79 give 81, so it stays at 2. In the window 11 to 30, 19
  // characters lead from 11 to 30, but 20 would lead to 31.
  for (const Case& c : cases) {
    screen.Reset(1, 1);
    screen.DefineWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
    screen.MoveCursor(c.column, c.row);
    int row = screen.CursorRow();
    screen.WriteText(std::string(static_cast<std::size_t>(c.length), 'x'));
    EXPECT_EQ(screen.CursorColumn(), c.cursorColumn) << "length " << c.length;
    EXPECT_EQ(screen.CursorRow(), row);
  }
}

TEST_F(ScreenTest, WriteTextRunsOnInScreenOrderAndStopsAtTheLastCell) {
  screen.DefineWindow(11, 5, 30, 9);  // the window does not cut
  screen.currentAttribute = 0x1E;
  // Coordinates are relative to the window, which is only 20 columns wide, so column 60 does not
  // exist there.
  screen.MoveCursor(60, 1);  // outside the window: ignored
  EXPECT_EQ(screen.CursorColumn(), 11);
  // Columns 78 to 80 take "abc" and the rest goes on at column 1 of row 4, although both places
  // lie outside the window.
  screen.WriteAt("abcde", 3, 78, 0x2F);
  EXPECT_EQ(screen.At(80, 3), (Cell{'c', 0x2F}));
  EXPECT_EQ(screen.At(1, 4), (Cell{'d', 0x2F}));
  EXPECT_EQ(screen.At(2, 4), (Cell{'e', 0x2F}));
  screen.WriteAt("\r\n\a", 25, 79, 0x07);  // raw glyphs, cut after (80, 25)
  EXPECT_EQ(screen.At(79, 25).ch, '\r');
  EXPECT_EQ(screen.At(80, 25).ch, '\n');
  // The BEL that did not fit is dropped; it does not wrap round to the top left cell.
  EXPECT_EQ(screen.At(1, 1).ch, ' ');
}

TEST_F(ScreenTest, WindowAndCursorOperations) {
  // The three calls fail for different reasons: the right edge is left of the left edge, column 81
  // is off the screen, and rows start at 1.
  screen.DefineWindow(10, 5, 9, 8);  // impossible rectangles change nothing
  screen.DefineWindow(1, 1, 81, 25);
  screen.DefineWindow(1, 0, 80, 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.SaveWindow().right, 80);

  screen.DefineWindow(10, 5, 20, 8);
  EXPECT_EQ(screen.CursorColumn(), 10);
  EXPECT_EQ(screen.CursorRow(), 5);
  // Window coordinates start at 1, so this is column 10 + 11 - 1 = 20 and row 5 + 4 - 1 = 8, the
  // last cell of the window.
  screen.MoveCursor(11, 4);
  EXPECT_EQ(screen.CursorColumn(), 20);
  EXPECT_EQ(screen.CursorRow(), 8);
  screen.MoveCursor(12, 1);  // one past the right edge
  screen.MoveCursor(0, 1);
  EXPECT_EQ(screen.CursorColumn(), 20);

  WindowRect saved = screen.SaveWindow();
  // Defining a window puts the cursor at its top left corner, here (1, 1). Row 1 after
  // RestoreWindow therefore shows that restoring, unlike defining, leaves the cursor alone.
  screen.DefineWindow(1, 1, 80, 25);
  screen.RestoreWindow(saved);
  EXPECT_EQ(screen.CursorRow(), 1);  // restoring does not move the cursor
  screen.MoveCursor(1, 1);
  EXPECT_EQ(screen.CursorColumn(), 10);
}

TEST_F(ScreenTest, ClearingUsesCurrentAttributeAndWindow) {
  FillRows();
  screen.DefineWindow(10, 5, 20, 8);
  screen.currentAttribute = 0x30;
  // Column 5, row 2 of the window is (14, 6) on the screen, so ClearToLineEnd blanks columns 14 to
  // 20 and stops at the window's edge.
  screen.MoveCursor(5, 2);
  screen.ClearToLineEnd();
  EXPECT_EQ(screen.At(13, 6).ch, 'F');
  EXPECT_EQ(screen.At(14, 6), (Cell{' ', 0x30}));
  EXPECT_EQ(screen.At(20, 6), (Cell{' ', 0x30}));
  EXPECT_EQ(screen.At(21, 6).ch, 'F');
  EXPECT_EQ(screen.CursorColumn(), 14);

  screen.ClearWindow();
  EXPECT_EQ(screen.At(10, 5), (Cell{' ', 0x30}));
  EXPECT_EQ(screen.At(20, 8), (Cell{' ', 0x30}));
  EXPECT_EQ(screen.At(9, 5).ch, 'E');
  EXPECT_EQ(screen.At(10, 9).ch, 'I');
  EXPECT_EQ(screen.CursorColumn(), 10);
  EXPECT_EQ(screen.CursorRow(), 5);

  screen.currentAttribute = 0x47;
  // ClearRect takes screen coordinates and works outside the window. It leaves the cursor at the
  // rectangle's top left corner but keeps the window as defined.
  screen.ClearRect(40, 20, 42, 21);
  EXPECT_EQ(screen.At(42, 21), (Cell{' ', 0x47}));
  EXPECT_EQ(screen.At(43, 21).ch, 'U');
  EXPECT_EQ(screen.CursorColumn(), 40);
  EXPECT_EQ(screen.CursorRow(), 20);
  EXPECT_EQ(screen.SaveWindow().left, 10);
}

TEST_F(ScreenTest, ScrollRect) {
  struct Case {
    bool up;
    int count;
    const char* column;  // rows 1..25 of column 1 afterwards
  } cases[] = {
      {true, 2, "CDEFGHIJKLMNOPQRSTUVWXY  "},
      {true, 0, "                         "},
      {true, 26, "                         "},
      {false, 1, " ABCDEFGHIJKLMNOPQRSTUVWX"},
      {false, 30, "                         "},
  };
  // A count of 0 clears the whole rectangle, and so does one larger than its height. Scrolling up
  // by 2 moves 'C' to row 1 and leaves rows 24 and 25 blank.
  for (const Case& c : cases) {
    screen.Reset(5, 5);
    FillRows();
    screen.currentAttribute = 0x17;
    if (c.up) {
      screen.ScrollRectUp(1, 1, 80, 25, c.count);
    } else {
      screen.ScrollRectDown(1, 1, 80, 25, c.count);
    }
    std::string column;
    for (int row = 1; row <= 25; ++row) column += static_cast<char>(screen.At(1, row).ch);
    EXPECT_EQ(column, c.column) << "count " << c.count;
    EXPECT_EQ(screen.CursorColumn(), 5);
  }
  // The last case scrolled everything out, so even row 1 is a freed row here.
  EXPECT_EQ(screen.At(80, 1).attr, 0x17);  // freed rows take currentAttribute

  // A partial rectangle leaves the rest alone.
  FillRows();
  // Within columns 2 to 4, rows 4 and 5 move to 3 and 4, and row 5 is blanked.
  screen.ScrollRectUp(2, 3, 4, 5, 1);
  EXPECT_EQ(screen.At(2, 3).ch, 'D');
  EXPECT_EQ(screen.At(4, 5).ch, ' ');
  EXPECT_EQ(screen.At(1, 3).ch, 'C');
  EXPECT_EQ(screen.At(5, 5).ch, 'E');
  EXPECT_EQ(screen.At(2, 6).ch, 'F');
}

TEST_F(ScreenTest, ScrollsCountedForTheTerminal) {
  // Reading the count also resets it, so this call makes the test start from zero.
  screen.TakeScrolls();
  screen.ScrollRectUp(1, 1, 80, 25, 2);
  screen.ScrollRectUp(1, 1, 80, 25, 0);   // a clear, not a scroll
  screen.ScrollRectUp(1, 1, 80, 24, 1);   // not the whole screen
  screen.ScrollRectDown(1, 1, 80, 25, 1);
  // Only the first scroll counts: the others are a clear, a partial rectangle and a downward
  // scroll.
  EXPECT_EQ(screen.TakeScrolls(), 2);
  EXPECT_EQ(screen.TakeScrolls(), 0);
}

TEST_F(ScreenTest, ColourSetters) {
  screen.currentAttribute = 0x1F;
  // Colours of 16 and above set the blink bit: 30 is 16 + 14, so 1Fh becomes 80h + 10h + 0Eh =
  // 9Eh.
  screen.SetForeground(30);
  EXPECT_EQ(screen.currentAttribute, 0x9E);
  // The background replaces only its own three bits, so blink and foreground stay: 80h + 40h + 0Eh
  // = CEh.
  screen.SetBackground(4);
  EXPECT_EQ(screen.currentAttribute, 0xCE);
  // A foreground below 16 clears blink again, giving 42h.
  screen.SetForeground(2);
  EXPECT_EQ(screen.currentAttribute, 0x42);
  // Only the low three bits of a background count: 15 becomes 7 and does not turn blink on.
  screen.SetBackground(15);
  EXPECT_EQ(screen.currentAttribute, 0x72);
}

TEST_F(ScreenTest, SetFrameCharsArgumentOrder) {
  // In CP866 these are the vertical and horizontal bars, then the bottom right, top right, bottom
  // left and top left corners.
  screen.SetFrameChars(186, 205, 188, 187, 200, 201);
  EXPECT_EQ(screen.frameChars, kDoubleFrame);
}

TEST_F(ScreenTest, DrawBoxFrameAndShadow) {
  screen.DrawBox(10, 4, 70, 6, 0x1F, 0x1F, "");
  EXPECT_EQ(screen.At(10, 4), (Cell{213, 0x1F}));
  EXPECT_EQ(screen.At(11, 4).ch, 205);
  EXPECT_EQ(screen.At(70, 4).ch, 184);
  EXPECT_EQ(screen.At(10, 5).ch, 179);
  EXPECT_EQ(screen.At(70, 5).ch, 179);
  EXPECT_EQ(screen.At(11, 5), (Cell{' ', 0x07}));  // inside untouched
  EXPECT_EQ(screen.At(10, 6).ch, 212);
  EXPECT_EQ(screen.At(70, 6).ch, 190);
  // Shadow: column 71 rows 5..7, row 7 columns 11..71; 07h maps to 07h, so
  // look at the attribute on a coloured background.
  for (int row = 4; row <= 8; ++row) {
    for (int column = 9; column <= 72; ++column) {
      bool inBox = column >= 10 && column <= 70 && row >= 4 && row <= 6;
      // The shadow recolours what is already there, so the surroundings get a colour that it
      // changes, 94h to 88h, and a '.' that has to survive.
      if (!inBox) screen.Put(column, row, Cell{'.', 0x94});
    }
  }
  screen.DrawBox(10, 4, 70, 6, 0x1F, 0x1F, "");
  auto shadowed = [&](int column, int row) { return screen.At(column, row).attr == 0x88; };
  for (int row = 5; row <= 7; ++row) EXPECT_TRUE(shadowed(71, row)) << row;
  for (int column = 11; column <= 71; ++column) EXPECT_TRUE(shadowed(column, 7)) << column;
  EXPECT_FALSE(shadowed(71, 4));
  EXPECT_FALSE(shadowed(10, 7));
  EXPECT_FALSE(shadowed(72, 7));
  EXPECT_FALSE(shadowed(71, 8));
  EXPECT_EQ(screen.At(71, 7).ch, '.');
}

TEST_F(ScreenTest, DrawBoxAtScreenEdgesAndLowBoxes) {
  for (int column = 1; column <= 80; ++column) screen.Put(column, 13, Cell{'.', 0x1E});
  // The box fills the width, so its shadow column would be 81 and is cut. The shadow row starts
  // one column to the right of the box, which leaves (1, 13) as it was.
  screen.DrawBox(1, 10, 80, 12, 0x70, 0x70, "");
  EXPECT_EQ(screen.At(1, 13).attr, 0x1E);
  for (int column = 2; column <= 80; ++column) EXPECT_EQ(screen.At(column, 13).attr, 0x07);

  // Height 2: no side rows; a bottom at row 25 shadows nothing below.
  screen.Reset(1, 1);
  // Rows 24 and 25 hold only the top and bottom edges, so the side character 179 must appear
  // nowhere, not even by running past the bottom.
  screen.DrawBox(5, 24, 9, 25, 0x07, 0x07, "");
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) EXPECT_NE(screen.At(column, row).ch, 179);
  }
  EXPECT_EQ(screen.At(5, 25).ch, 212);
}

TEST_F(ScreenTest, ShadowTableAndDoubleShadow) {
  struct Case {
    std::uint8_t before, after;
  } cases[] = {{0x1F, 0x07}, {0x74, 0x08}, {0x71, 0x08}, {0x78, 0x00}, {0x34, 0x08},
               {0x31, 0x00}, {0x07, 0x07}, {0x9F, 0x87}, {0x08, 0x00}};
  for (const Case& c : cases) {
    screen.Reset(1, 1);
    // (21, 6) lies in the shadow column just right of the box. It has to be filled before the box
    // is drawn, since the shadow maps the attribute found there and keeps the character. Blink
    // passes through: 1Fh gives 07h and 9Fh gives 87h.
    screen.Put(21, 6, Cell{'z', c.before});
    screen.DrawBox(10, 4, 20, 6, 0x07, 0x07, "");
    EXPECT_EQ(screen.At(21, 6), (Cell{'z', c.after})) << int(c.before);
  }
  // A cell shadowed by two boxes is mapped twice: 74h -> 08h -> 00h.
  screen.Reset(1, 1);
  screen.Put(21, 6, Cell{'z', 0x74});
  screen.DrawBox(10, 4, 20, 6, 0x07, 0x07, "");
  screen.DrawBox(10, 4, 20, 6, 0x07, 0x07, "");
  EXPECT_EQ(screen.At(21, 6).attr, 0x00);
}

TEST_F(ScreenTest, DrawBoxTitleCentredAndCut) {
  // The title starts (10 - 2) / 2 = 4 columns from the left edge.
  screen.DrawBox(10, 4, 19, 6, 0x07, 0x4F, "ab");  // w = 10: column 10 + 4
  EXPECT_EQ(screen.At(14, 4), (Cell{'a', 0x4F}));
  EXPECT_EQ(screen.At(15, 4).ch, 'b');
  // A box 4 wide has 2 columns between its corners, so the corner at column 13 stays whole.
  screen.DrawBox(10, 4, 13, 6, 0x07, 0x4F, "abcdef");  // cut to 2
  EXPECT_EQ(screen.At(11, 4).ch, 'a');
  EXPECT_EQ(screen.At(12, 4).ch, 'b');
  EXPECT_EQ(screen.At(13, 4).ch, 184);
}

TEST_F(ScreenTest, SaveRectChecksTheHeap) {
  std::uint8_t* buffer = nullptr;
  // The rectangle needs 80 * 7 cells of 2 bytes, 1120 in all. One byte less makes SaveRect fail
  // and leave the pointer null.
  heap::SetCapacity(1119);
  EXPECT_FALSE(screen.SaveRect(1, 1, 80, 7, true, buffer));
  EXPECT_EQ(buffer, nullptr);
  heap::SetCapacity(1120);
  ASSERT_TRUE(screen.SaveRect(1, 1, 80, 7, true, buffer));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(heap::LargestFree(), 0u);
  // With true as the flag, RestoreRect also gives the memory back and nulls the caller's pointer.
  screen.RestoreRect(1, 1, 80, 7, true, buffer);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(heap::LargestFree(), 1120u);
}

TEST_F(ScreenTest, SaveAndRestoreRectIncludingRowsBelowTheScreen) {
  screen.Put(3, 24, Cell{'p', 0x1E});
  screen.Put(4, 25, Cell{'q', 0x2F});
  screen.Put(3, 23, Cell{'o', 0x30});
  screen.currentAttribute = 0x5A;
  std::uint8_t* buffer = nullptr;
  ASSERT_TRUE(screen.SaveRect(3, 24, 4, 26, true, buffer));
  EXPECT_EQ(buffer[0], 'p');
  EXPECT_EQ(buffer[1], 0x1E);
  // Each row takes 2 cells of 2 bytes, so the third row, which is below the screen, starts at byte
  // 8.
  EXPECT_EQ(buffer[8], ' ');  // row 26: blank 07h
  EXPECT_EQ(buffer[9], 0x07);
  screen.ClearRect(1, 20, 80, 25);
  screen.MoveCursor(9, 9);
  screen.RestoreRect(3, 24, 4, 26, true, buffer);
  EXPECT_EQ(screen.At(3, 24), (Cell{'p', 0x1E}));
  EXPECT_EQ(screen.At(4, 25), (Cell{'q', 0x2F}));
  // Row 23 was not in the saved rectangle, so it keeps the blank that ClearRect left.
  EXPECT_EQ(screen.At(3, 23), (Cell{' ', 0x5A}));
  EXPECT_EQ(screen.CursorColumn(), 9);
  EXPECT_EQ(screen.currentAttribute, 0x5A);
}

TEST_F(ScreenTest, TeletypeControlsWrapAndScroll) {
  screen.Reset(1, 24);
  screen.Put(1, 25, Cell{' ', 0x1F});
  // Backspace only moves the cursor, so 'c' then overwrites 'b'. The line feed goes from row 24 to
  // 25 and needs no scroll.
  EXPECT_EQ(screen.Teletype("ab\bc\a\r\n"), 1);
  EXPECT_EQ(screen.At(1, 24).ch, 'a');
  EXPECT_EQ(screen.At(2, 24).ch, 'c');
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  screen.TakeScrolls();

  // The last 'x' fills column 80 of the bottom row, and the wrap scrolls at once: 'a' goes from
  // row 24 to 23, the new text to row 24, and the cursor to (1, 25).
  screen.Teletype(std::string(80, 'x'));  // wraps at column 80: scrolls
  EXPECT_EQ(screen.TakeScrolls(), 1);
  EXPECT_EQ(screen.At(1, 23).ch, 'a');
  EXPECT_EQ(screen.At(80, 24).ch, 'x');
  EXPECT_EQ(screen.At(1, 24).attr, 0x1F);  // the written cell kept its attribute
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  screen.Teletype("\n\n");
  EXPECT_EQ(screen.TakeScrolls(), 2);
  EXPECT_EQ(screen.At(1, 21).ch, 'a');
}

constexpr auto kUtf8 = TextEncoding::kUtf8;

// Cells of a UTF-8 text: one character, one cell; characters of CP866 give
// its bytes, the others glyph cells; a terminal shows each in one column.
TEST_F(ScreenTest, Utf8TextOneCellPerCharacter) {
  struct Case {
    const char* text;
    Cell cell;  // attribute 1Eh
    int cells = 1;
  } cases[] = {
      {"Ж", {0x86, 0x1E, 0}},
      {"ё", {0xF1, 0x1E, 0}},
      {"№", {0xFC, 0x1E, 0}},
      {"\u00a0", {0xFF, 0x1E, 0}},
      {"\x01", {0x01, 0x1E, 0}},  // a control code as in a CP866 text
      {"«", {'?', 0x1E, 0xAB}},
      {"—", {'?', 0x1E, 0x2014}},
      {"„", {'?', 0x1E, 0x201E}},
      {"“", {'?', 0x1E, 0x201C}},
      {"é", {'?', 0x1E, 0xE9}},
      {"\u0301", {'?', 0x1E, 0x301}},  // the stress mark
      {"中", {'?', 0x1E, 0x4E2D}},
      {"\xff", {'?', 0x1E, 0xFFFD}},
      {"\xe4\xb8", {'?', 0x1E, 0xFFFD}, 2},  // a cut sequence: two bad bytes
  };
  // The filler has a glyph of its own, so a write that sets the character but forgets to clear the
  // glyph shows up.
  const Cell untouched{'z', 0x07, 0x4E2D};
  for (const Case& c : cases) {
    screen.Reset(1, 1);
    for (int column = 1; column <= 3; ++column) screen.Put(column, 1, untouched);
    screen.WriteAt(c.text, 1, 1, 0x1E, kUtf8);
    for (int column = 1; column <= 3; ++column) {
      EXPECT_EQ(screen.At(column, 1), column <= c.cells ? c.cell : untouched)
          << c.text << " column " << column;
    }
  }

  // Cyrillic UTF-8 text gives the cells of the same text in CP866.
  static constexpr Cp866Text kCyrillic{"Ёлка, ЁЖИК и ящерица: ═╗"};
  screen.Reset(1, 1);
  screen.WriteAt("Ёлка, ЁЖИК и ящерица: ═╗", 1, 1, 0x1E, kUtf8);
  screen.WriteAt(kCyrillic, 2, 1, 0x1E);
  for (int column = 1; column <= kScreenColumns; ++column) {
    EXPECT_EQ(screen.At(column, 1), screen.At(column, 2)) << column;
  }

  // A whole row: what RowText reads and what a UTF-8 terminal shows.
  screen.Reset(1, 1);
  screen.MoveCursor(3, 1);
  screen.WriteText("«за\u0301мок» — „№ 5“ é 中\xff.", kUtf8);
  EXPECT_EQ(screen.CursorColumn(), 3 + 22);  // moved by characters, not bytes
  std::string blanks(80 - 24, ' ');
  // RowText gives one CP866 byte per cell, with '?' standing for every glyph cell.
  EXPECT_EQ(screen.RowText(1), "  ?\xa7\xa0?\xac\xae\xaa? ? ?\xfc 5? ? ??." + blanks);
  // RowGlyphs must keep to one column per cell, so the combining mark becomes a spacing accent,
  // and the wide character becomes U+FFFD just like the bad byte.
  EXPECT_EQ(screen.RowGlyphs(1), "  «за´мок» — „№ 5“ é \uFFFD\uFFFD." + blanks);
  EXPECT_EQ(screen.RowGlyphs(2), std::string(80, ' '));
}

TEST_F(ScreenTest, TeletypeUtf8) {
  screen.Reset(1, 24);
  screen.Put(3, 25, Cell{'x', 0x1F, 0x4E2D});
  screen.Put(4, 25, Cell{'x', 0x2F, 0x4E2D});
  // Row 25 gets "Я" and the wide character; backspace steps back one cell and "é" replaces it. The
  // lone C3h is followed by a carriage return, not a continuation byte, so it takes cell 3 as
  // U+FFFD, and the return still works.
  EXPECT_EQ(screen.Teletype("а\u0301\r\nЯ中\bé\a\xc3\r", kUtf8), 1);
  EXPECT_EQ(screen.At(1, 24), (Cell{0xA0, 0x07, 0}));
  EXPECT_EQ(screen.At(2, 24), (Cell{'?', 0x07, 0x301}));
  EXPECT_EQ(screen.At(1, 25), (Cell{0x9F, 0x07, 0}));
  EXPECT_EQ(screen.At(2, 25), (Cell{'?', 0x07, 0xE9}));      // BS: over the CJK character
  EXPECT_EQ(screen.At(3, 25), (Cell{'?', 0x1F, 0xFFFD}));    // the attribute in the cell stays
  EXPECT_EQ(screen.At(4, 25), (Cell{'x', 0x2F, 0x4E2D}));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 25);
  // A CP866 byte over a glyph cell leaves no glyph behind.
  screen.Teletype("\x86\x86\x86");
  EXPECT_EQ(screen.At(3, 25), (Cell{0x86, 0x1F, 0}));
  const std::string shown = "ЖЖЖ\uFFFD ";  // the CJK character takes two columns
  EXPECT_EQ(screen.RowGlyphs(25).substr(0, shown.size()), shown);
}

// Glyph cells come back whole; the heap is charged 2 * w * h bytes as for
// any rectangle.
TEST_F(ScreenTest, SaveAndRestoreRectKeepsGlyphCells) {
  screen.WriteAt("«Ж» 中\xff", 3, 1, 0x1E, kUtf8);
  screen.WriteAt("plain", 5, 1, 0x1E);
  std::array<Cell, 10> before{};
  for (int column = 1; column <= 10; ++column) before[column - 1] = screen.At(column, 3);
  std::uint8_t* buffer = nullptr;
  heap::SetCapacity(2 * 10 * 3);
  ASSERT_TRUE(screen.SaveRect(1, 3, 10, 5, true, buffer));
  EXPECT_EQ(heap::LargestFree(), 0u);
  // The buffer holds only character and attribute bytes, so a glyph cell appears as '?'. Its glyph
  // is kept apart from them and is not charged to the heap.
  EXPECT_EQ(buffer[0], '?');
  EXPECT_EQ(buffer[2], 0x86);

  // The first pass keeps the buffer for the second, which releases it.
  for (int pass = 0; pass < 2; ++pass) {  // restoring without release keeps the glyphs
    screen.ClearRect(1, 1, 80, 25);
    screen.RestoreRect(1, 3, 10, 5, pass == 1, buffer);
    for (int column = 1; column <= 10; ++column) {
      EXPECT_EQ(screen.At(column, 3), before[column - 1]) << "column " << column;
    }
    const std::string shown = "«Ж» \uFFFD\uFFFD    ";
    EXPECT_EQ(screen.RowGlyphs(3).substr(0, shown.size()), shown);
    EXPECT_EQ(screen.At(1, 5), (Cell{'p', 0x1E, 0}));
  }
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(heap::LargestFree(), 60u);

  // A buffer saved again from cells without glyphs brings none back.
  screen.WriteAt("«", 1, 1, 0x07, kUtf8);
  ASSERT_TRUE(screen.SaveRect(1, 1, 2, 1, true, buffer));
  screen.WriteAt("?", 1, 1, 0x07);
  // With false, SaveRect writes into the buffer it is given. Both saves store the same '?' byte,
  // so only a glyph left over from the first could make the restored cell differ.
  ASSERT_TRUE(screen.SaveRect(1, 1, 2, 1, false, buffer));
  screen.WriteAt("«", 1, 1, 0x07, kUtf8);
  screen.RestoreRect(1, 1, 2, 1, true, buffer);
  EXPECT_EQ(screen.At(1, 1), (Cell{'?', 0x07, 0}));
}

TEST_F(ScreenTest, CellAccessOutsideTheScreen) {
  // None of these may spill into a neighbouring row: column 81 of row 1 would be (1, 2), and
  // column 0 of row 5 would be (80, 4). Reading outside the screen gives a blank in 07h.
  screen.Put(81, 1, Cell{'x', 0x1F});
  screen.Put(1, 26, Cell{'x', 0x1F});
  screen.Put(0, 5, Cell{'x', 0x1F});
  EXPECT_EQ(screen.At(1, 26), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.At(1, 2), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.At(80, 4), (Cell{' ', 0x07}));
  screen.WriteAt("hello", 1, 1, 0x07);
  EXPECT_EQ(screen.RowText(1).substr(0, 6), "hello ");
  EXPECT_EQ(screen.RowText(1).size(), 80u);
  EXPECT_TRUE(screen.RowText(26).empty());
}

TEST_F(ScreenTest, DirtyFlagFollowsChanges) {
  EXPECT_FALSE(screen.dirty);
  // Moving the cursor or choosing a colour changes no cell, so neither sets the flag; writing a
  // character does.
  screen.MoveCursor(3, 3);
  screen.currentAttribute = 0x1F;
  EXPECT_FALSE(screen.dirty);
  screen.WriteText("a");
  EXPECT_TRUE(screen.dirty);
}

}  // namespace
}  // namespace tev
