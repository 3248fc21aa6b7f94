// The in-memory 80 by 25 text screen and its drawing operations.
//
// Texts are written into consecutive cells in reading order (the cell after
// column 80 is column 1 of the next row); a text is cut at the last cell of
// the screen.  Rectangles are clipped to the screen, so a shadow or a saved
// row below row 25 never touches memory outside the cell array.  A UTF-8
// text is decoded character by character (FirstUtf8Char), one cell each.
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "base/cp866.h"
#include "base/heap.h"
#include "console/glyph_encoder.h"

namespace tev {
namespace {

// 2000 cells; WriteAt's running index must stay below this.
constexpr int kCellCount = kScreenColumns * kScreenRows;
// Also what At gives for a position off the screen.
constexpr Cell kBlank{' ', 0x07};
// Stands in ch while glyph holds the real character; RestoreRect uses it to recognise the cells
// that may take a saved glyph.
constexpr std::uint8_t kGlyphCellByte = '?';
constexpr char32_t kReplacement = 0xFFFD;

// The cell of one character of a UTF-8 text, attribute left to the caller.
Cell Utf8Cell(TextChar c) {
  if (!c.wellFormed) return Cell{kGlyphCellByte, 0, kReplacement};
  const int b = UnicodeToCp866(c.code);
  // A character that CP866 has is kept as its byte with glyph 0, so it equals the same character
  // written from a CP866 text.
  if (b >= 0) return Cell{static_cast<std::uint8_t>(b), 0, 0};
  return Cell{kGlyphCellByte, 0, c.code};
}

// The shadow attribute for one foreground colour on backgrounds 0 to 6 and
// on background 7.
constexpr std::uint8_t kShadowDark[16] = {0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x07,
                                          0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};
constexpr std::uint8_t kShadowGrey[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x07,
                                          0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

// The index is an attribute without its blink bit: background in bits 4 to 6, foreground in bits 0
// to 3. Thus 1Eh has background 1 and foreground 14 and gives 07h, while 71h takes the grey row
// and gives 08h.
constexpr std::array<std::uint8_t, 128> MakeShadowTable() {
  std::array<std::uint8_t, 128> table{};
  for (int a = 0; a < 128; ++a) {
    int background = a >> 4;
    int foreground = a & 0x0F;
    table[a] = background == 7 ? kShadowGrey[foreground] : kShadowDark[foreground];
  }
  return table;
}

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

// A rectangle clipped to the screen; empty when nothing of it is on screen.
struct Clip {
  // Bounds are 1-based and inclusive: columns 70 to 90 become 70 to 80, and 81 to 90 become 81 to
  // 80, which Empty reports.
  int left, top, right, bottom;
  Clip(int l, int t, int r, int b)
      : left(std::max(l, 1)),
        top(std::max(t, 1)),
        right(std::min(r, kScreenColumns)),
        bottom(std::min(b, kScreenRows)) {}
  bool Empty() const { return left > right || top > bottom; }
};

}  // namespace

// MakeShadowTable is constexpr, so the table is filled before any static object's constructor
// could use it.
const std::array<std::uint8_t, 128> kShadowTable = MakeShadowTable();

Screen::Screen() { Reset(1, kScreenRows); }

void Screen::Reset(int cursorColumn, int cursorRow) {
  for (auto& row : cells_) row.fill(kBlank);
  window_ = WindowRect{};
  cursorColumn_ = std::clamp(cursorColumn, 1, kScreenColumns);
  cursorRow_ = std::clamp(cursorRow, 1, kScreenRows);
  // Read after the cells are blanked, so this is the attribute of kBlank, 07h.
  currentAttribute = At(cursorColumn_, cursorRow_).attr & 0x7F;
  frameChars = kInitialFrame;
  pendingScrolls_ = 0;
  dirty = false;
}

void Screen::DefineWindow(int left, int top, int right, int bottom) {
  // A bad rectangle is ignored as a whole: the old window and the cursor stay. The check also
  // makes the narrowing casts below lossless.
  if (left < 1 || top < 1 || left > right || top > bottom || right > kScreenColumns ||
      bottom > kScreenRows) {
    return;
  }
  window_ = WindowRect{static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(top),
                       static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(bottom)};
  cursorColumn_ = left;
  cursorRow_ = top;
}

void Screen::MoveCursor(int column, int row) {
  // Arguments count from the window's corner, while the stored cursor is a screen position: column
  // 3 in a window starting at 10 is column 12. A target outside the window is ignored, not
  // clamped.
  int absColumn = window_.left + column - 1;
  int absRow = window_.top + row - 1;
  if (absColumn < window_.left || absColumn > window_.right || absRow < window_.top ||
      absRow > window_.bottom) {
    return;
  }
  cursorColumn_ = absColumn;
  cursorRow_ = absRow;
}

void Screen::ClearWindow() {
  // ClearRect also puts the cursor in the window's top left corner.
  ClearRect(window_.left, window_.top, window_.right, window_.bottom);
}

void Screen::ClearToLineEnd() {
  // Includes the cursor's own cell and leaves the cursor in place.
  for (int column = cursorColumn_; column <= window_.right; ++column) {
    Put(column, cursorRow_, Cell{' ', currentAttribute});
  }
}

void Screen::ClearRect(int left, int top, int right, int bottom) {
  Clip clip(left, top, right, bottom);
  if (clip.Empty()) return;
  for (int row = clip.top; row <= clip.bottom; ++row) {
    for (int column = clip.left; column <= clip.right; ++column) {
      cells_[row - 1][column - 1] = Cell{' ', currentAttribute};
    }
  }
  dirty = true;
  // Tests the corner as given, not as clipped: a rectangle that starts off the screen is cleared
  // where visible but does not move the cursor.
  if (OnScreen(left, top)) {
    cursorColumn_ = left;
    cursorRow_ = top;
  }
}

void Screen::ScrollRectUp(int left, int top, int right, int bottom, int count) {
  Clip clip(left, top, right, bottom);
  if (clip.Empty()) return;
  int height = clip.bottom - clip.top + 1;
  bool wholeScreen = left == 1 && top == 1 && right == kScreenColumns && bottom == kScreenRows;
  // A real scroll of the whole screen; the terminal shows it as one, so
  // the rows leaving the top go into its scrollback.  A clear does not.
  if (wholeScreen && count >= 1 && count <= height) pendingScrolls_ += count;
  // Any other count clears the rectangle. This must follow the test above, or a clear would be
  // counted as a scroll of 25 rows.
  if (count <= 0 || count > height) count = height;
  Cell blank{' ', currentAttribute};
  // Goes from the top down so that each source row is read before it is overwritten. With count 2
  // on rows 1 to 25, row 1 takes row 3, and rows 24 and 25 become blank.
  for (int row = clip.top; row <= clip.bottom; ++row) {
    int from = row + count;
    for (int column = clip.left; column <= clip.right; ++column) {
      cells_[row - 1][column - 1] = from <= clip.bottom ? cells_[from - 1][column - 1] : blank;
    }
  }
  dirty = true;
}

void Screen::ScrollRectDown(int left, int top, int right, int bottom, int count) {
  Clip clip(left, top, right, bottom);
  if (clip.Empty()) return;
  int height = clip.bottom - clip.top + 1;
  if (count <= 0 || count > height) count = height;
  Cell blank{' ', currentAttribute};
  // Goes from the bottom up, since the sources now lie above their targets.
  for (int row = clip.bottom; row >= clip.top; --row) {
    int from = row - count;
    for (int column = clip.left; column <= clip.right; ++column) {
      cells_[row - 1][column - 1] = from >= clip.top ? cells_[from - 1][column - 1] : blank;
    }
  }
  dirty = true;
}

void Screen::WriteText(std::string_view text, TextEncoding encoding) {
  if (text.empty()) return;
  WriteAt(text, cursorRow_, cursorColumn_, currentAttribute, encoding);
  const std::size_t cells = CharacterCount(text, encoding);
  // The cap keeps a very long text's count within int.
  int next = cursorColumn_ + static_cast<int>(std::min<std::size_t>(cells, kCellCount));
  bool inside = next >= window_.left && next <= window_.right && cursorRow_ >= window_.top &&
                cursorRow_ <= window_.bottom;
  // The text is not cut at the window, but the cursor moves only if it stays inside. From column
  // 78 with the right edge at 80, two characters move it to 80 and three leave it at 78.
  if (inside) cursorColumn_ = next;
}

// Does not move the cursor. A start before the first cell loses only the characters that fall
// there: row 1, column 0 is index -1, so the second character lands in column 1.
void Screen::WriteAt(std::string_view text, int row, int column, std::uint8_t attribute,
                     TextEncoding encoding) {
  // Reading order: the cell index runs on across row ends.
  long index = static_cast<long>(row - 1) * kScreenColumns + (column - 1);
  if (encoding == TextEncoding::kUtf8) {
    for (std::size_t at = 0; at < text.size() && index < kCellCount; ++index) {
      const TextChar c = FirstUtf8Char(text.substr(at));
      at += c.length;
      // The character was already counted off the text, so those after it keep their places.
      if (index < 0) continue;
      Cell cell = Utf8Cell(c);
      cell.attr = attribute;
      cells_[index / kScreenColumns][index % kScreenColumns] = cell;
      dirty = true;
    }
    return;
  }
  for (char c : text) {
    if (index >= kCellCount) break;
    if (index >= 0) {
      cells_[index / kScreenColumns][index % kScreenColumns] =
          Cell{static_cast<std::uint8_t>(c), attribute};
      dirty = true;
    }
    ++index;
  }
}

// Bit 4 of the colour asks for blink, and without it an earlier blink is cleared. Colour 1Eh over
// attribute 17h gives 9Eh.
void Screen::SetForeground(int colour) {
  int attr = (currentAttribute & 0x70) | (colour & 0x0F);
  if (colour & 0x10) attr |= 0x80;
  currentAttribute = static_cast<std::uint8_t>(attr);
}

// Only three bits fit, so background 8 becomes 0; foreground and blink are kept. Colour 4 over 9Eh
// gives CEh.
void Screen::SetBackground(int colour) {
  currentAttribute = static_cast<std::uint8_t>((currentAttribute & 0x8F) | ((colour & 7) << 4));
}

void Screen::SetFrameChars(std::uint8_t vertical, std::uint8_t horizontal,
                           std::uint8_t bottomRight, std::uint8_t topRight,
                           std::uint8_t bottomLeft, std::uint8_t topLeft) {
  // The fields are in another order than the parameters; DrawBox unpacks them by position, so both
  // places must change together.
  frameChars = FrameSet{topLeft, bottomLeft, topRight, bottomRight, horizontal, vertical};
}

void Screen::DrawBox(int left, int top, int right, int bottom, std::uint8_t frameAttr,
                     std::uint8_t titleAttr, std::string_view title) {
  const auto [topLeft, bottomLeft, topRight, bottomRight, horizontal, vertical] = frameChars;
  int width = right - left + 1;
  // The lower limit of 0 keeps a width under 2 from turning into a huge unsigned length.
  std::string line(static_cast<std::size_t>(std::max(width - 2, 0)), static_cast<char>(horizontal));
  bool rightShadow = right < kScreenColumns;

  WriteAt(static_cast<char>(topLeft) + line + static_cast<char>(topRight), top, left, frameAttr);
  const std::string side(1, static_cast<char>(vertical));
  for (int row = top + 1; row <= bottom - 1; ++row) {
    WriteAt(side, row, left, frameAttr);
    WriteAt(side, row, right, frameAttr);
    if (rightShadow) Shadow(right + 1, row);
  }
  WriteAt(static_cast<char>(bottomLeft) + line + static_cast<char>(bottomRight), bottom, left,
          frameAttr);
  // The shadow starts one column in from the left edge. Each shadow cell is darkened once, because
  // a second pass would change it again: 74h becomes 08h, and 08h becomes 00h. Below row 25 Shadow
  // does nothing.
  for (int column = left + 1; column <= right; ++column) Shadow(column, bottom + 1);
  if (rightShadow) {
    Shadow(right + 1, bottom);
    Shadow(right + 1, bottom + 1);
  }
  if (!title.empty()) {
    // Cut to leave both corners visible. A title of 5 in a width of 20 starts 7 cells from the
    // left edge, with the odd cell on its right.
    std::string_view cut = title.substr(0, static_cast<std::size_t>(std::max(width - 2, 0)));
    int length = static_cast<int>(cut.size());
    WriteAt(cut, top, left + (width - length) / 2, titleAttr);
  }
}

void Screen::Shadow(int column, int row) {
  if (!OnScreen(column, row)) return;
  Cell& cell = cells_[row - 1][column - 1];
  // The table covers 7 bits, so blink is taken off for the lookup and put back after.
  cell.attr = static_cast<std::uint8_t>(kShadowTable[cell.attr & 0x7F] | (cell.attr & 0x80));
  dirty = true;
}

namespace {

// Two bytes a cell, character and attribute: the whole screen takes 4000. A reversed rectangle
// takes none.
std::size_t RectBytes(int left, int top, int right, int bottom) {
  int width = std::max(right - left + 1, 0);
  int height = std::max(bottom - top + 1, 0);
  return 2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

bool Screen::SaveRect(int left, int top, int right, int bottom, bool allocate,
                      std::uint8_t*& buffer) const {
  std::size_t bytes = RectBytes(left, top, right, bottom);
  if (allocate) {
    // On either failure the caller's buffer pointer is left as it was.
    if (bytes > heap::LargestFree()) return false;
    void* block = heap::Allocate(bytes);
    if (block == nullptr) return false;
    buffer = static_cast<std::uint8_t*>(block);
  }
  if (buffer == nullptr) return true;
  std::uint8_t* out = buffer;
  bool anyGlyph = false;
  // Not clipped: cells off the screen are saved as blanks, so the layout fits RectBytes and
  // RestoreRect, where Put drops them again.
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      Cell cell = At(column, row);
      *out++ = cell.ch;
      *out++ = cell.attr;
      // The buffer has no room for glyphs, so they are kept aside in savedGlyphs_, found again by
      // the buffer's address.
      anyGlyph = anyGlyph || cell.glyph != 0;
    }
  }
  auto saved = FindSavedGlyphs(buffer);
  if (!anyGlyph) {
    // An entry left by an earlier save into the same buffer would otherwise bring old glyphs back.
    if (saved != savedGlyphs_.end()) savedGlyphs_.erase(saved);
    return true;
  }
  if (saved == savedGlyphs_.end()) saved = savedGlyphs_.insert(saved, SavedGlyphs{});
  *saved = SavedGlyphs{buffer, left, top, right, bottom, {}};
  saved->glyphs.resize(bytes / 2);
  char32_t* glyph = saved->glyphs.data();
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) *glyph++ = At(column, row).glyph;
  }
  return true;
}

std::vector<Screen::SavedGlyphs>::iterator Screen::FindSavedGlyphs(
    const std::uint8_t* buffer) const {
  auto saved = savedGlyphs_.begin();
  while (saved != savedGlyphs_.end() && saved->buffer != buffer) ++saved;
  return saved;
}

void Screen::RestoreRect(int left, int top, int right, int bottom, bool release,
                         std::uint8_t*& buffer) {
  if (buffer == nullptr) return;
  // The glyphs saved with this buffer, when they belong to this rectangle.
  auto saved = FindSavedGlyphs(buffer);
  const char32_t* glyph = nullptr;
  // The glyphs lie in row order for the rectangle saved, so with another one they would land in
  // the wrong cells; then only the bytes are restored.
  if (saved != savedGlyphs_.end() && saved->left == left && saved->top == top &&
      saved->right == right && saved->bottom == bottom) {
    glyph = saved->glyphs.data();
  }
  const std::uint8_t* in = buffer;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      Cell cell{in[0], in[1]};
      if (glyph != nullptr) {
        // A buffer byte that is no longer '?' wins over the saved glyph, which is still stepped
        // past to keep the two in step.
        if (cell.ch == kGlyphCellByte) cell.glyph = *glyph;
        ++glyph;
      }
      Put(column, row, cell);
      in += 2;
    }
  }
  if (release) {
    // Forgotten along with the block, since a later block may get the same address.
    if (saved != savedGlyphs_.end()) savedGlyphs_.erase(saved);
    // The size is worked out from the arguments, so they must give the same size as when the block
    // was allocated.
    heap::Release(buffer, RectBytes(left, top, right, bottom));
    buffer = nullptr;
  }
}

// Works on the whole screen regardless of the window, and returns the number of bells for the
// caller to sound.
int Screen::Teletype(std::string_view bytes, TextEncoding encoding) {
  int bells = 0;
  auto lineFeed = [this] {
    if (cursorRow_ < kScreenRows) {
      ++cursorRow_;
      return;
    }
    // The console scrolls the whole screen; the new row takes the
    // attribute of the cell under the cursor.
    std::uint8_t saved = currentAttribute;
    // ScrollRectUp fills the new row with currentAttribute, so that is swapped for the call and
    // put back.
    currentAttribute = At(cursorColumn_, cursorRow_).attr;
    ScrollRectUp(1, 1, kScreenColumns, kScreenRows, 1);
    currentAttribute = saved;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const TextChar c = FirstChar(bytes.substr(at), encoding);
    at += c.length;
    // A bad byte's code is 80h or more: it never acts.
    switch (c.code) {
      case '\r':
        cursorColumn_ = 1;
        break;
      case '\n':
        // Keeps the column; a new line from column 1 needs a carriage return as well.
        lineFeed();
        break;
      case '\b':
        // Only moves the cursor; the character stays.
        if (cursorColumn_ > 1) --cursorColumn_;
        break;
      case '\a':
        ++bells;
        break;
      default: {
        // A teletype keeps the attribute already in the cell.
        Cell& cell = cells_[cursorRow_ - 1][cursorColumn_ - 1];
        const Cell written = encoding == TextEncoding::kUtf8
                                 ? Utf8Cell(c)
                                 : Cell{static_cast<std::uint8_t>(c.code), 0, 0};
        cell.ch = written.ch;
        cell.glyph = written.glyph;
        dirty = true;
        // Wraps as soon as column 80 is written, so a character in the last cell of row 25 scrolls
        // the screen at once.
        if (++cursorColumn_ > kScreenColumns) {
          cursorColumn_ = 1;
          lineFeed();
        }
      }
    }
  }
  return bells;
}

Cell Screen::At(int column, int row) const {
  return OnScreen(column, row) ? cells_[row - 1][column - 1] : kBlank;
}

void Screen::Put(int column, int row, Cell cell) {
  if (!OnScreen(column, row)) return;
  cells_[row - 1][column - 1] = cell;
  dirty = true;
}

// The view points into rowText_, which the next call overwrites. Cells with a glyph show as '?'.
std::string_view Screen::RowText(int row) const {
  if (row < 1 || row > kScreenRows) return {};
  for (int column = 0; column < kScreenColumns; ++column) {
    rowText_[column] = static_cast<char>(cells_[row - 1][column].ch);
  }
  return {rowText_.data(), rowText_.size()};
}

// Reading resets the count, so each scroll is reported once.
int Screen::TakeScrolls() {
  int scrolls = pendingScrolls_;
  pendingScrolls_ = 0;
  return scrolls;
}

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

std::string Screen::RowGlyphs(int row) const {
  GlyphEncoder utf8("UTF-8");
  std::string glyphs;
  // One character a cell, so the string may exceed 80 bytes. A row off the screen gives blanks
  // through At, where RowText gives an empty text.
  for (int column = 1; column <= kScreenColumns; ++column) utf8.Append(glyphs, At(column, row));
  return glyphs;
}

}  // namespace tev
