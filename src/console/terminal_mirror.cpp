// The terminal's picture of the screen: which terminal row shows which
// screen row, which rows still hold earlier output, what each drawn row
// shows.  Every change of the terminal goes out as bytes appended to a
// string; the terminal layer writes them.
#include "console/terminal_mirror.h"

namespace tev {
namespace {

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr Cell kBlank{};

void AppendSgr(std::string& out, std::uint8_t attr) {
  out += "\x1b[0;";
  int foreground = attr & 0x0F;
  int colour = kAnsiColour[foreground & 7];
  out += std::to_string(foreground >= 8 ? 90 + colour : 30 + colour);
  out += ';';
  out += std::to_string(40 + kAnsiColour[(attr >> 4) & 7]);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

void AppendCursorTo(std::string& out, int terminalColumn, int terminalRow) {
  out += "\x1b[";
  out += std::to_string(terminalRow);
  out += ';';
  out += std::to_string(terminalColumn);
  out += 'H';
}

}  // namespace

void TerminalMirror::Start(int rows, int columns, int earlierRows) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  const int shown = std::min(rows_, kScreenRows);
  firstRow_ = rows_ - shown + 1;
  viewTop_ = kScreenRows - shown + 1;
  earlier_ = std::clamp(earlierRows, 0, rows_);
  cursorRow_ = rows_;
  drewAnything_ = false;
  mirror_.assign(static_cast<std::size_t>(shown), Row{});
}

void TerminalMirror::Resized(int rows, int columns, int cursorRow, std::string& out) {
  int earlier = 0;
  out += "\x1b[0m";
  if (cursorRow > 0) {
    const int first = FirstProgramRow() + (cursorRow - cursorRow_);
    if (first <= rows) {
      AppendCursorTo(out, 1, std::max(first, 1));
      out += "\x1b[J";
    }
    earlier = std::clamp(first - 1, 0, rows);
  } else {
    AppendCursorTo(out, 1, rows);
    out.append(static_cast<std::size_t>(std::max(rows, 0)), '\n');
  }
  Start(rows, columns, earlier);
}

void TerminalMirror::KeepInView(int top, int bottom) {
  keepTop_ = top;
  keepBottom_ = std::max(top, bottom);
}

// The window of a short terminal: at the bottom, or moved as little as
// needed to show the rows waited on (their lower part when they do not fit:
// a dialog's buttons are at its bottom).
void TerminalMirror::ChooseView() {
  const int shown = ShownRows();
  const int bottomTop = kScreenRows - shown + 1;
  if (keepTop_ == 0) {
    viewTop_ = bottomTop;
  } else if (keepTop_ < viewTop_ || keepBottom_ > viewTop_ + shown - 1) {
    const bool fits = keepBottom_ - keepTop_ + 1 <= shown;
    viewTop_ = fits && keepTop_ < viewTop_ ? keepTop_ : keepBottom_ - shown + 1;
  }
  viewTop_ = std::clamp(viewTop_, 1, bottomTop);
}

void TerminalMirror::Scroll(std::string& out, int count) {
  count = std::min(count, rows_);
  if (count <= 0) return;
  // Line feeds at the terminal's bottom row scroll it as a whole.
  out += "\x1b[0m";
  AppendCursorTo(out, 1, rows_);
  out.append(static_cast<std::size_t>(count), '\n');
  const int shown = ShownRows();
  for (int i = 0; i < shown; ++i) {
    mirror_[i] = i + count < shown ? mirror_[i + count] : Row{};
  }
  earlier_ = std::max(earlier_ - count, 0);
}

void TerminalMirror::Update(const Screen& screen, int scrolls, GlyphEncoder& glyphs,
                            std::string& out) {
  out += "\x1b[?25l";
  Scroll(out, scrolls);
  ChooseView();
  const int shown = ShownRows();
  const int shownColumns = ShownColumns();
  auto blankRow = [&](int screenRow) {
    for (int column = 1; column <= shownColumns; ++column) {
      if (!(screen.At(column, screenRow) == kBlank)) return false;
    }
    return true;
  };

  // Earlier output leaves the topmost row about to be drawn on, and so
  // every row below it.
  for (int i = 0; i < shown && firstRow_ + i <= earlier_; ++i) {
    if (!blankRow(viewTop_ + i)) {
      Scroll(out, earlier_ - (firstRow_ + i) + 1);
      break;
    }
  }

  int attr = -1;  // unknown after a cursor move
  int atColumn = -1;
  int atRow = -1;
  for (int i = 0; i < shown; ++i) {
    const int terminalRow = firstRow_ + i;
    if (terminalRow <= earlier_) continue;  // blank on the screen
    const int screenRow = viewTop_ + i;
    Row& row = mirror_[i];
    const bool whole = row.state == RowState::kUntouched;
    if (whole && blankRow(screenRow)) continue;
    for (int column = 1; column <= shownColumns; ++column) {
      const Cell cell = screen.At(column, screenRow);
      Cell& shownCell = row.cells[column - 1];
      if (!whole && cell == shownCell) continue;
      if (atRow != terminalRow || atColumn != column) AppendCursorTo(out, column, terminalRow);
      if (attr != cell.attr) {
        AppendSgr(out, cell.attr);
        attr = cell.attr;
      }
      glyphs.Append(out, cell);
      shownCell = cell;
      atRow = terminalRow;
      atColumn = column + 1;
    }
    row.state = RowState::kDrawn;
    drewAnything_ = true;
  }
  out += "\x1b[0m";
  cursorRow_ = firstRow_ + std::clamp(screen.CursorRow() - viewTop_, 0, shown - 1);
  AppendCursorTo(out, std::min(screen.CursorColumn(), columns_), cursorRow_);
  out += "\x1b[?25h";
}

int TerminalMirror::PromptRow() const {
  int last = 0;
  for (int i = 0; i < ShownRows(); ++i) {
    const Row& row = mirror_[i];
    if (row.state != RowState::kDrawn) continue;
    for (const Cell& cell : row.cells) {
      if (!(cell == kBlank)) {
        last = firstRow_ + i;
        break;
      }
    }
  }
  return std::max({last + 1, cursorRow_, earlier_ + 1});
}

void TerminalMirror::AppendPromptLine(std::string& out) const {
  if (!drewAnything_) return;
  const int row = PromptRow();
  out += "\x1b[0m";
  AppendCursorTo(out, 1, std::min(row, rows_));
  // A line feed at the bottom row scrolls a fresh line in, the cursor
  // staying in column 1.
  if (row > rows_) out += '\n';
}

}  // namespace tev
