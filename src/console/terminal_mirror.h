// What the terminal shows of the screen, and the bytes that bring it up to
// date.  No input or output of its own: the terminal layer sends the bytes.
//
// The screen's 25 rows stand on the terminal's bottom rows: on a terminal
// of 25 rows or more all of them, on a shorter one a window of its height,
// at the bottom unless rows the program waits on must be shown
// (KeepInView).  Columns past the terminal's width are cut.
//
// The terminal's rows 1 to `earlier` hold output the program did not draw.
// Before the program draws on such a row, the terminal is scrolled up just
// enough that this text leaves the row: it moves up whole and in order,
// into the scrollback.  A row the program draws on for the first time is
// sent whole, so nothing earlier shows through a blank cell; after that only
// changed cells are sent.  Whole-screen scrolls are terminal scrolls (line
// feeds at the bottom row).
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/cell.h"
#include "console/glyph_encoder.h"
#include "console/screen.h"

namespace tev {

class TerminalMirror {
 public:
  // A terminal of the size, its rows 1 to earlierRows holding earlier
  // output, nothing of the program's drawn yet.
  void Start(int rows, int columns, int earlierRows);

  // The terminal now has the size; cursorRow is where its cursor went (0:
  // unknown).  Appends to out the erasing of the program's old rows where
  // the terminal moved them (the cursor's move tells by how much), or, with
  // the cursor unknown, the scrolling away of everything shown; the
  // picture then starts anew, the rows above the old ones holding earlier
  // output.
  void Resized(int rows, int columns, int cursorRow, std::string& out);

  // Rows the program waits on (screen rows); top 0: none.
  void KeepInView(int top, int bottom);

  // Appends to out what makes the terminal show the screen: the given
  // number of whole-screen scrolls, the cells that differ, the cursor.
  void Update(const Screen& screen, int scrolls, GlyphEncoder& glyphs, std::string& out);

  // Appends to out the move of the cursor to column 1 of a line of its own
  // below everything drawn (a scroll when that is below the bottom row);
  // nothing when nothing was drawn.  The picture is left as it was: this is
  // the last thing sent.
  void AppendPromptLine(std::string& out) const;

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The columns the screen shows on: the width, at most 80.
  int ShownColumns() const { return std::min(columns_, kScreenColumns); }
  // Screen row = terminal row - RowOffset() (for mouse reports).
  int RowOffset() const { return firstRow_ - viewTop_; }
  // The terminal row the cursor was last put on.
  int CursorRow() const { return cursorRow_; }
  // The first terminal row below the earlier output (where the program's
  // drawing begins); rows() + 1 when earlier output fills the terminal.
  int FirstProgramRow() const { return std::max(earlier_ + 1, firstRow_); }
  // The terminal rows still holding earlier output.
  int EarlierRows() const { return earlier_; }

 private:
  int ShownRows() const { return static_cast<int>(mirror_.size()); }

  enum class RowState { kUntouched, kDrawn };
  struct Row {
    RowState state = RowState::kUntouched;
    std::array<Cell, kScreenColumns> cells;
  };

  void ChooseView();
  void Scroll(std::string& out, int count);
  // The prompt's terminal row: rows() + 1 when a scroll is needed.
  int PromptRow() const;

  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  int firstRow_ = 1;   // terminal row of the first shown screen row
  int viewTop_ = 1;    // first screen row shown
  int earlier_ = 0;    // terminal rows 1..earlier_ hold earlier output
  int keepTop_ = 0;    // rows waited on (screen rows), 0: none
  int keepBottom_ = 0;
  int cursorRow_ = kScreenRows;
  bool drewAnything_ = false;
  std::vector<Row> mirror_;  // index 0 is terminal row firstRow_
};

}  // namespace tev
