// The terminal layer: the controlling terminal (/dev/tty) shows the screen
// on its bottom 25 rows and is the keyboard and the mouse.
//
// Output keeps a mirror of what the terminal shows and sends only cells that
// differ from it; whole-screen scrolls go out as line feeds at the bottom row
// so that the rows leaving the top move into the terminal's scrollback.  The
// terminal's previous content counts as blank cells of attribute 07h.
// Cells go out in the terminal's codeset through GlyphEncoder.
// Input bytes are decoded by KeyDecoder.  Signals only set flags and wake
// the input wait through a pipe; SIGTERM and SIGHUP restore the terminal and
// end the process with the signal's default action.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp866.h"
#include "base/posix_io.h"
#include "console/glyph_encoder.h"
#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminfo_keys.h"

namespace tev {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCursorReportTimeoutMs = 200;
constexpr int kPresentIntervalMs = 40;        // redraws while the program polls
constexpr std::size_t kDosBufferLimit = 16384;
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// SGR 0, cursor visible, mouse reporting off: the terminal as it was.
constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h\x1b[?1002l\x1b[?1006l";

// State shared with the signal handlers (plain loads and stores only).
int ttyFd = -1;
int wakeRead = -1;
int wakeWrite = -1;
bool termiosSaved = false;
struct termios savedTermios;
std::atomic<bool> resized{false};

void Wake() {
  if (wakeWrite >= 0) {
    char byte = 0;
    (void)!write(wakeWrite, &byte, 1);
  }
}

// Async-signal-safe (WriteAll is): termios back, colours, cursor and mouse
// reporting off.
void RestoreTerminalModes() {
  if (ttyFd < 0) return;
  WriteAll(ttyFd, kRestoreSequence, sizeof kRestoreSequence - 1);
  if (termiosSaved) tcsetattr(ttyFd, TCSANOW, &savedTermios);
}

void OnBreak(int) {
  int saved = errno;
  Keyboard::NoteBreak();
  Wake();
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  resized.store(true);
  Wake();
  errno = saved;
}

void OnTerminate(int signal) {
  RestoreTerminalModes();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(signal, &action, nullptr);
}

std::string Sgr(std::uint8_t attr) {
  std::string s = "\x1b[0;";
  int foreground = attr & 0x0F;
  int colour = kAnsiColour[foreground & 7];
  s += std::to_string(foreground >= 8 ? 90 + colour : 30 + colour);
  s += ';';
  s += std::to_string(40 + kAnsiColour[(attr >> 4) & 7]);
  if (attr & 0x80) s += ";5";
  s += 'm';
  return s;
}

std::string CursorTo(int terminalColumn, int terminalRow) {
  return "\x1b[" + std::to_string(terminalRow) + ';' + std::to_string(terminalColumn) + 'H';
}

// The terminal: its size, its mirror, key decoding and the DOS output.
class Terminal : public KeySource {
 public:
  bool active = false;      // a terminal is attached and in key mode
  bool utf8 = false;        // the locale's codeset is UTF-8 (typed keys, DOS output)
  GlyphEncoder glyphs;      // cells in the terminal's codeset
  bool dosToScreen = false;  // standard output is this terminal
  bool dosOutputGone = false;  // standard output failed: DOS output is dropped
  int dosFd = 1;               // where DOS output goes when not to the screen

  void Open();
  void Close();
  void Present();
  void PresentIfDue();
  void Bell() { WriteAll(ttyFd, "\a", 1); }

  bool Poll(int timeoutMs, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) override;
  void SetMouseReporting(bool on) override;

  std::string dosBuffer;

 private:
  void QuerySize();
  void AskCursor(int& column, int& row);
  // Reads what the terminal has; false when its input is gone.
  bool ReadInput(std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);
  void SendScrolls(std::string& out, int count);

  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> mirror_;
  bool redrawAll_ = false;
  bool mouseOn_ = false;
  bool inputGone_ = false;
  std::string earlyInput_;  // typed while the cursor report was awaited
  KeyDecoder decoder_;
  Clock::time_point pendingSince_;
  Clock::time_point lastPresent_;

  // Terminal row of screen row 1.
  int Offset() const { return rows_ - kScreenRows; }
};

Terminal& TheTerminal() {
  static Terminal terminal;
  return terminal;
}

void Terminal::QuerySize() {
  struct winsize size;
  if (ioctl(ttyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
  decoder_.SetRowOffset(Offset());
}

void Terminal::Open() {
  ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd < 0) return;
  if (tcgetattr(ttyFd, &savedTermios) != 0) {
    close(ttyFd);
    ttyFd = -1;
    return;
  }
  termiosSaved = true;
  struct termios keyMode = savedTermios;
  // Keys one by one, unseen; ISIG stays so that Ctrl-C is Ctrl-Break.
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyMode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  tcsetattr(ttyFd, TCSANOW, &keyMode);
  active = true;

  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  // Standard output is this terminal when it is the controlling terminal
  // of this session (the device /dev/tty stands for).
  dosToScreen = isatty(1) && tcgetsid(1) == getsid(0);

  decoder_.SetUtf8(utf8);
  decoder_.SetSequences(TerminfoKeys(ttyFd));
  QuerySize();
  for (auto& row : mirror_) row.fill(Cell{});
  int column = 1;
  int row = kScreenRows;
  AskCursor(column, row);
  TheScreen().Reset(column, row);
  Install(SIGWINCH, OnResize);
}

// Asks for the cursor position (CSI 6n) and waits a short time for the
// report; whatever else arrives meanwhile is kept as typed input.
void Terminal::AskCursor(int& column, int& row) {
  WriteAll(ttyFd, "\x1b[6n", 4);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCursorReportTimeoutMs);
  std::string input;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    struct pollfd p = {ttyFd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char bytes[256];
    ssize_t n = read(ttyFd, bytes, sizeof bytes);
    if (n <= 0) break;
    input.append(bytes, static_cast<std::size_t>(n));
    // The report: ESC [ row ; column R
    std::size_t end = input.find('R');
    while (end != std::string::npos) {
      std::size_t start = input.rfind("\x1b[", end);
      int reportRow = 0;
      int reportColumn = 0;
      if (start != std::string::npos &&
          std::sscanf(input.c_str() + start, "\x1b[%d;%dR", &reportRow, &reportColumn) == 2) {
        std::string report = input.substr(start, end + 1 - start);
        if (report == "\x1b[" + std::to_string(reportRow) + ";" + std::to_string(reportColumn) +
                          "R") {
          earlyInput_ = input.erase(start, end + 1 - start);
          row = std::clamp(reportRow - Offset(), 1, kScreenRows);
          column = std::clamp(reportColumn, 1, kScreenColumns);
          return;
        }
      }
      end = input.find('R', end + 1);
    }
  }
  earlyInput_ = input;
}

void Terminal::Close() {
  if (!active) return;
  Present();
  SetMouseReporting(false);
  RestoreTerminalModes();
  active = false;
  std::signal(SIGWINCH, SIG_DFL);
}

void Terminal::SendScrolls(std::string& out, int count) {
  count = std::min(count, kScreenRows);
  // Line feeds at the terminal's bottom row scroll it as a whole.
  out += "\x1b[0m";
  out += CursorTo(1, rows_);
  out.append(static_cast<std::size_t>(count), '\n');
  for (int row = 0; row < kScreenRows; ++row) {
    int from = row + count;
    if (from < kScreenRows) {
      mirror_[row] = mirror_[from];
    } else {
      mirror_[row].fill(Cell{});
    }
  }
}

void Terminal::Present() {
  if (!active) return;
  Screen& screen = TheScreen();
  if (resized.exchange(false)) {
    QuerySize();
    redrawAll_ = true;
  }
  std::string out = "\x1b[?25l";
  int scrolls = screen.TakeScrolls();
  if (scrolls > 0) SendScrolls(out, scrolls);

  int shownColumns = std::min(columns_, kScreenColumns);
  int attr = -1;  // unknown after a cursor move
  int atColumn = -1;
  int atRow = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    int terminalRow = row + Offset();
    if (terminalRow < 1) continue;
    for (int column = 1; column <= shownColumns; ++column) {
      Cell cell = screen.At(column, row);
      Cell& shown = mirror_[row - 1][column - 1];
      if (cell == shown && !redrawAll_) continue;
      if (atRow != terminalRow || atColumn != column) out += CursorTo(column, terminalRow);
      if (attr != cell.attr) {
        out += Sgr(cell.attr);
        attr = cell.attr;
      }
      glyphs.Append(out, cell);
      shown = cell;
      atRow = terminalRow;
      atColumn = column + 1;
    }
  }
  redrawAll_ = false;
  out += "\x1b[0m";
  int cursorRow = std::max(screen.CursorRow() + Offset(), 1);
  out += CursorTo(std::min(screen.CursorColumn(), columns_), cursorRow);
  out += "\x1b[?25h";
  WriteAll(ttyFd, out.data(), out.size());
  screen.dirty = false;
  lastPresent_ = Clock::now();
}

void Terminal::PresentIfDue() {
  Screen& screen = TheScreen();
  bool changed = screen.dirty || resized.load();
  if (changed && Clock::now() - lastPresent_ >= std::chrono::milliseconds(kPresentIntervalMs)) {
    Present();
  }
}

bool Terminal::ReadInput(std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) {
  if (!earlyInput_.empty()) {
    decoder_.Feed(earlyInput_, keys, mouse);
    earlyInput_.clear();
  }
  for (;;) {
    struct pollfd p = {ttyFd, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if ((p.revents & POLLIN) == 0) {
      // Hung up or broken without data.
      inputGone_ = true;
      return false;
    }
    char bytes[512];
    ssize_t n = read(ttyFd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      inputGone_ = true;
      return false;
    }
    bool wasIncomplete = decoder_.Incomplete();
    decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), keys, mouse);
    if (decoder_.Incomplete() && !wasIncomplete) pendingSince_ = Clock::now();
  }
  if (decoder_.Incomplete() &&
      Clock::now() - pendingSince_ >= std::chrono::milliseconds(kEscDelayMs)) {
    decoder_.Expire(keys, mouse);
  }
  return true;
}

bool Terminal::Poll(int timeoutMs, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) {
  // The user sees the screen as it stands before anything is waited for.
  if (timeoutMs != 0) Present();
  if (!active || inputGone_) return false;
  std::size_t before = keys.size() + mouse.size();
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (!ReadInput(keys, mouse)) return keys.size() + mouse.size() > before;
    if (timeoutMs == 0) {
      PresentIfDue();
      return true;
    }
    if (keys.size() + mouse.size() > before || Keyboard::BreakNoted()) return true;
    if (resized.load()) Present();

    int wait = -1;
    if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return true;
      wait = static_cast<int>(left.count());
    }
    if (decoder_.Incomplete()) wait = wait < 0 ? kEscDelayMs : std::min(wait, kEscDelayMs);
    struct pollfd p[2] = {{ttyFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = poll(p, wakeRead >= 0 ? 2 : 1, wait);
    if (ready > 0 && (p[1].revents & POLLIN)) {
      char drain[64];
      while (read(wakeRead, drain, sizeof drain) > 0) {
      }
    }
  }
}

void Terminal::SetMouseReporting(bool on) {
  if (!active || on == mouseOn_) return;
  mouseOn_ = on;
  const char* sequence = on ? "\x1b[?1002h\x1b[?1006h" : "\x1b[?1002l\x1b[?1006l";
  WriteAll(ttyFd, sequence, std::strlen(sequence));
}

void FlushAtExit() {
  EndConsole();
  FlushDosOutput();
}

}  // namespace

void InitScreen() {
  TheScreen();  // constructed before the exit handler is registered
  std::setlocale(LC_ALL, "");
  Terminal& terminal = TheTerminal();
  const std::string codeset = nl_langinfo(CODESET);
  terminal.utf8 = codeset == "UTF-8";
  terminal.glyphs = GlyphEncoder(codeset);
  // Only the codeset is wanted; all text handling stays byte-wise.
  std::setlocale(LC_ALL, "C");
  terminal.Open();
  if (terminal.active) {
    TheKeyboard().SetSource(&terminal);
  } else {
    TheScreen().Reset(1, kScreenRows);
  }
  Install(SIGINT, OnBreak);
  // A standard output whose reader has gone only stops the message lines
  // (see FlushDosOutput); the run goes on and completes its output file.
  std::signal(SIGPIPE, SIG_IGN);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
  std::atexit(FlushAtExit);
}

void InitMouse() { TheKeyboard().mousePresent = TheTerminal().active; }

bool HaveTerminal() { return TheTerminal().active; }

void RestoreTerminalNow() { RestoreTerminalModes(); }

void PresentScreen() { TheTerminal().Present(); }

void EndConsole() {
  Terminal& terminal = TheTerminal();
  if (!terminal.active) return;
  terminal.Close();
  TheKeyboard().SetSource(nullptr);
  std::signal(SIGINT, SIG_DFL);
}

void DosOutput(std::string_view bytes, TextEncoding encoding) {
  Terminal& terminal = TheTerminal();
  if (terminal.active && terminal.dosToScreen) {
    int bells = TheScreen().Teletype(bytes, encoding);
    if (bells > 0) terminal.Present();  // the text before the bell first
    for (int i = 0; i < bells; ++i) terminal.Bell();
    return;
  }
  // A UTF-8 text is already what a UTF-8 locale takes; under any other
  // locale every text passes unchanged.
  if (terminal.utf8 && encoding == TextEncoding::kCp866) {
    terminal.dosBuffer += Cp866ToUtf8(bytes, false);
  } else {
    terminal.dosBuffer.append(bytes);
  }
  if (terminal.dosBuffer.size() >= kDosBufferLimit) FlushDosOutput();
}

void MoveDosOutputToStandardError() {
  FlushDosOutput();
  TheTerminal().dosFd = 2;
}

void FlushDosOutput() {
  Terminal& terminal = TheTerminal();
  if (!terminal.dosOutputGone &&
      !WriteAll(terminal.dosFd, terminal.dosBuffer.data(), terminal.dosBuffer.size())) {
    terminal.dosOutputGone = true;  // nothing more is written there
  }
  terminal.dosBuffer.clear();
}

void StandardErrorLine(std::string_view text, TextEncoding encoding) {
  FlushDosOutput();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string line;
  TheTerminal().glyphs.AppendText(line, text, encoding);
  line += '\n';
  (void)WriteAll(2, line.data(), line.size());
}

}  // namespace tev
