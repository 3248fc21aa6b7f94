// The 80 by 25 text screen: cells, window, cursor, attribute, frames.
//
// Screen is the in-memory cell array every drawing of the program works on;
// the terminal layer (terminal.h) shows it on the real terminal.  Columns and
// rows are 1-based.  Operations named "absolute" take screen coordinates,
// the cursor operations count from the top-left cell of the current window.
// Cells outside the 80 by 25 screen (a shadow on row 26) are dropped on write
// and read back as blanks of attribute 07h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_encoding.h"
#include "console/cell.h"

namespace tev {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct WindowRect {
  std::uint8_t left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
};

// The six frame characters in the order top-left, bottom-left, top-right,
// bottom-right, horizontal, vertical.
using FrameSet = std::array<std::uint8_t, 6>;
inline constexpr FrameSet kInitialFrame = {213, 212, 184, 190, 205, 179};
inline constexpr FrameSet kDoubleFrame = {201, 200, 187, 188, 205, 186};

// The attribute of a cell that a box's shadow falls on, by the low seven
// bits of its attribute (the blink bit is kept by the caller).
extern const std::array<std::uint8_t, 128> kShadowTable;

class Screen {
 public:
  Screen();

  // Public state, read, saved and assigned directly by the drawing code.
  std::uint8_t currentAttribute = 0x07;
  FrameSet frameChars = kInitialFrame;

  // Back to the start-up state: blank 07h cells, whole-screen window, cursor
  // at the given cell, attribute from the cell under it without blink.
  void Reset(int cursorColumn, int cursorRow);

  void DefineWindow(int left, int top, int right, int bottom);
  WindowRect SaveWindow() const { return window_; }
  void RestoreWindow(WindowRect w) { window_ = w; }

  void MoveCursor(int column, int row);  // relative to the window
  int CursorColumn() const { return cursorColumn_; }  // absolute
  int CursorRow() const { return cursorRow_; }        // absolute

  void ClearWindow();
  void ClearToLineEnd();
  void ClearRect(int left, int top, int right, int bottom);
  void ScrollRectUp(int left, int top, int right, int bottom, int count);
  void ScrollRectDown(int left, int top, int right, int bottom, int count);

  // Texts are CP866 (one byte, one cell) or UTF-8 (one character, one cell).
  // A UTF-8 character CP866 has a code for (characters below 20h are their
  // own code) gives the cell of that CP866 byte; any other character a glyph
  // cell ('?', the character), a bad byte a glyph cell of U+FFFD.
  void WriteText(std::string_view text, TextEncoding encoding = TextEncoding::kCp866);
  void WriteAt(std::string_view text, int row, int column, std::uint8_t attribute,
               TextEncoding encoding = TextEncoding::kCp866);

  void SetForeground(int colour);
  void SetBackground(int colour);
  // Arguments in the order vertical, horizontal, bottom-right, top-right,
  // bottom-left, top-left.
  void SetFrameChars(std::uint8_t vertical, std::uint8_t horizontal,
                     std::uint8_t bottomRight, std::uint8_t topRight,
                     std::uint8_t bottomLeft, std::uint8_t topLeft);
  void DrawBox(int left, int top, int right, int bottom, std::uint8_t frameAttr,
               std::uint8_t titleAttr, std::string_view title);

  // Cells of a rectangle as (character, attribute) byte pairs, row by row.
  // With allocate set the buffer (2 * w * h bytes) is taken from the heap
  // layer; false, and buffer untouched, when the heap cannot hold it.  The
  // glyphs of glyph cells are kept by the screen beside the buffer (only
  // when the rectangle holds any), until the buffer is saved into again or
  // released.
  bool SaveRect(int left, int top, int right, int bottom, bool allocate,
                std::uint8_t*& buffer) const;
  // Copies the buffer back, glyph cells whole; with release set gives it
  // back and sets it null.
  void RestoreRect(int left, int top, int right, int bottom, bool release,
                   std::uint8_t*& buffer);

  // DOS character output through the screen, as a teletype: CR, LF, BS and
  // BEL act, other characters are written at the cursor (one cell each, as
  // WriteText makes them), the screen scrolls at the bottom.  Returns the
  // number of BEL characters met (the terminal rings).
  int Teletype(std::string_view bytes, TextEncoding encoding = TextEncoding::kCp866);

  // Cell access (absolute; outside the screen: blank 07h, writes dropped).
  Cell At(int column, int row) const;
  void Put(int column, int row, Cell cell);

  // The text of a row (CP866 bytes only, a glyph cell reads '?'), for tests
  // and diagnostics.
  std::string_view RowText(int row) const;
  // The row as a UTF-8 terminal shows it (80 columns), for tests and
  // diagnostics.
  std::string RowGlyphs(int row) const;

  // Presentation bookkeeping read by the terminal layer: how many whole-
  // screen scrolls up happened since the last call, and whether any cell
  // changed.  TakeScrolls() resets the count.
  int TakeScrolls();
  bool dirty = false;

 private:
  void Shadow(int column, int row);

  // The glyphs of a saved rectangle that holds glyph cells, one per cell
  // (0 for the others), and the buffer it was saved into.
  struct SavedGlyphs {
    const std::uint8_t* buffer;
    int left, top, right, bottom;
    std::vector<char32_t> glyphs;
  };
  std::vector<SavedGlyphs>::iterator FindSavedGlyphs(const std::uint8_t* buffer) const;

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_;
  mutable std::vector<SavedGlyphs> savedGlyphs_;  // few: one per open dialog
  mutable std::array<char, kScreenColumns> rowText_{};
  WindowRect window_;
  int cursorColumn_ = 1;
  int cursorRow_ = kScreenRows;
  int pendingScrolls_ = 0;
};

// The program's one screen.
Screen& TheScreen();

}  // namespace tev
