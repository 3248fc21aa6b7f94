// The terminal layer: the controlling terminal (/dev/tty) shows the screen
// on its bottom 25 rows and is the keyboard and the mouse.
//
// TerminalMirror keeps what the terminal shows and makes the bytes that
// bring it up to date; this file writes them, reads keys, follows resizes
// and handles the signals.  The terminal is only used while the program is
// in its foreground process group.  Input bytes are decoded by KeyDecoder.
// Signals only set flags and wake the input wait through a pipe, except
// those that end or stop the program: their handlers restore the terminal
// through a descriptor that never blocks (a stopped terminal cannot keep a
// signal from ending the program) and put the cursor on a line of its own
// below what was drawn, from a sequence prepared after every update.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
#include "console/terminal_mirror.h"
#include "console/terminfo_keys.h"

namespace tev {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCursorReportTimeoutMs = 200;
constexpr int kPresentIntervalMs = 40;        // redraws while the program polls
constexpr std::size_t kDosBufferLimit = 16384;
// SGR 0, cursor visible, mouse reporting off: the terminal as it was.
constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h\x1b[?1002l\x1b[?1006l";
constexpr char kMouseOnSequence[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOffSequence[] = "\x1b[?1002l\x1b[?1006l";
// CAN ends an escape sequence the interrupted program may have left open.
constexpr char kCancelSequence[] = "\x18";

// State shared with the signal handlers (plain loads and stores, lock-free
// atomics).
int ttyFd = -1;
int signalFd = -1;  // the terminal again, non-blocking, for the handlers
int wakeRead = -1;
int wakeWrite = -1;
bool termiosSaved = false;
struct termios savedTermios;
struct termios keyModeTermios;
std::atomic<bool> armed{false};           // key mode is on (between Open and Close)
std::atomic<bool> mouseReporting{false};  // mouse reporting is on
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// What the handlers send on the way out: CAN, the cursor to its line, the
// restore sequence.  Written into the buffer not in use, then switched.
struct LeaveSequence {
  char bytes[128];
  std::size_t size = 0;
};
LeaveSequence leaveSequences[2];
std::atomic<int> leaveIndex{0};

void SetLeaveSequence(const std::string& promptLine) {
  const int next = 1 - leaveIndex.load();
  LeaveSequence& sequence = leaveSequences[next];
  std::string bytes = kCancelSequence + promptLine + kRestoreSequence;
  if (bytes.size() > sizeof sequence.bytes) bytes = std::string(kCancelSequence) + kRestoreSequence;
  std::memcpy(sequence.bytes, bytes.data(), bytes.size());
  sequence.size = bytes.size();
  leaveIndex.store(next);
}

// Async-signal-safe.
bool Foreground() { return ttyFd >= 0 && tcgetpgrp(ttyFd) == getpgrp(); }

void Wake() {
  if (wakeWrite >= 0) {
    char byte = 0;
    (void)!write(wakeWrite, &byte, 1);
  }
}

long long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Async-signal-safe: writes through the non-blocking descriptor what the
// terminal takes within the time; false when some is left.
bool WriteWithin(const char* bytes, std::size_t size, int timeMs) {
  if (signalFd < 0) return false;
  const long long deadline = NowMs() + timeMs;
  while (size > 0) {
    ssize_t n = write(signalFd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    struct pollfd p = {signalFd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(std::min(left, 50LL)));
  }
  return true;
}

// Async-signal-safe, never blocks for long: output the user stopped
// (Ctrl-S) is resumed, the leave sequence sent as far as the terminal takes
// it within a short time (a terminal nobody reads gets what was pending
// dropped to make room), then the modes the terminal had.
void LeaveTerminal() {
  if (!armed.load() || !Foreground()) return;
  const LeaveSequence& sequence = leaveSequences[leaveIndex.load()];
  // Output stopped by Ctrl-S resumes when IXON goes off; by tcflow, with
  // TCOON.
  struct termios resume = keyModeTermios;
  resume.c_iflag &= ~static_cast<tcflag_t>(IXON);
  tcsetattr(ttyFd, TCSANOW, &resume);
  tcflow(ttyFd, TCOON);
  if (!WriteWithin(sequence.bytes, sequence.size, 300)) {
    tcflush(ttyFd, TCOFLUSH);
    WriteWithin(sequence.bytes, sequence.size, 200);
  }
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

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(signal, &action, nullptr);
}

// SIGTERM, SIGHUP and SIGQUIT: the terminal restored, then the end SIGTERM
// (SIGHUP) gives by default.  SIGQUIT ends as SIGTERM does: no core dump.
void OnTerminate(int signal) {
  LeaveTerminal();
  const int ending = signal == SIGQUIT ? SIGTERM : signal;
  SetAction(ending, SIG_DFL);
  raise(ending);  // SIGTERM and SIGHUP arrive when this handler returns
}

// Ctrl-Z: the terminal restored, then stopped as by default; on SIGCONT
// OnContinue has set key mode again before this returns.
void OnStop(int) {
  int saved = errno;
  LeaveTerminal();
  SetAction(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &stop, &before);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  SetAction(SIGTSTP, OnStop);
  errno = saved;
}

// Back in the foreground: key mode and mouse reporting as they were; the
// screen is drawn again by the program (continued).
void OnContinue(int) {
  int saved = errno;
  if (armed.load() && Foreground()) {
    tcsetattr(ttyFd, TCSANOW, &keyModeTermios);
    if (mouseReporting.load() && signalFd >= 0) {
      (void)!write(signalFd, kMouseOnSequence, sizeof kMouseOnSequence - 1);
    }
  }
  continued.store(true);
  Wake();
  errno = saved;
}

// The terminal: its picture, key decoding and the DOS output.
class Terminal : public KeySource {
 public:
  bool active = false;      // a terminal is attached
  bool utf8 = false;        // the locale's codeset is UTF-8 (typed keys, DOS output)
  GlyphEncoder glyphs;      // cells in the terminal's codeset
  bool dosToScreen = false;  // standard output is this terminal
  bool dosOutputGone = false;  // standard output failed: DOS output is dropped
  int dosFd = 1;               // where DOS output goes when not to the screen

  void Open();
  void Close();
  void Present();
  void PresentIfDue();
  void Bell() {
    if (Foreground()) WriteAll(ttyFd, "\a", 1);
  }
  void KeepInView(int top, int bottom) { mirror_.KeepInView(top, bottom); }

  bool Poll(int timeoutMs, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) override;
  void SetMouseReporting(bool on) override;

  std::string dosBuffer;

 private:
  void QuerySize(int& rows, int& columns) const;
  // Asks for the cursor position (terminal row and column); false when the
  // terminal does not answer in time.
  bool AskCursor(int& column, int& row);
  // The terminal as found at start-up or after SIGCONT: earlier output on
  // the rows above the cursor (and on its row when the cursor is past
  // column 1), nothing of the program's.
  void StartAtCursor(int& column, int& row);
  // After a resize: the program's old rows are erased where the terminal
  // moved them (or everything shown is scrolled away when that cannot be
  // known), and the screen is drawn anew.
  void Resize(std::string& out);
  void Send(const std::string& out);
  // Reads what the terminal has; false when its input is gone.
  bool ReadInput(std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse);
  // Waits for a signal's wake-up only (the program is in the background).
  void WaitForWake(int timeoutMs);

  TerminalMirror mirror_;
  bool inputGone_ = false;
  std::string earlyInput_;  // typed while the cursor report was awaited
  KeyDecoder decoder_;
  Clock::time_point pendingSince_;
  Clock::time_point lastPresent_;
};

Terminal& TheTerminal() {
  static Terminal terminal;
  return terminal;
}

void Terminal::QuerySize(int& rows, int& columns) const {
  struct winsize size;
  if (ioctl(ttyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
}

void Terminal::Open() {
  ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd < 0) return;
  // Outside the foreground process group (started with &, under timeout)
  // the terminal belongs to another job: it is not used at all.
  if (!Foreground() || tcgetattr(ttyFd, &savedTermios) != 0) {
    close(ttyFd);
    ttyFd = -1;
    return;
  }
  termiosSaved = true;
  signalFd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  keyModeTermios = savedTermios;
  // Keys one by one, unseen; ISIG stays so that Ctrl-C is Ctrl-Break.
  keyModeTermios.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyModeTermios.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  keyModeTermios.c_cc[VMIN] = 1;
  keyModeTermios.c_cc[VTIME] = 0;
  tcsetattr(ttyFd, TCSANOW, &keyModeTermios);
  active = true;
  SetLeaveSequence("");
  armed.store(true);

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
  int column = 1;
  int row = 1;
  StartAtCursor(column, row);
  TheScreen().Reset(std::clamp(column, 1, kScreenColumns),
                    std::clamp(row - mirror_.RowOffset(), 1, kScreenRows));
  SetAction(SIGWINCH, OnResize);
  SetAction(SIGTSTP, OnStop);
  SetAction(SIGCONT, OnContinue);
}

void Terminal::StartAtCursor(int& column, int& row) {
  int rows = mirror_.rows();
  int columns = mirror_.columns();
  QuerySize(rows, columns);
  column = 1;
  row = rows;
  int earlier = rows - 1;  // unknown: every row above the bottom one
  if (AskCursor(column, row)) earlier = column > 1 ? row : row - 1;
  mirror_.Start(rows, columns, earlier);
  decoder_.SetRowOffset(mirror_.RowOffset());
}

// Asks for the cursor position (CSI 6n) and waits a short time for the
// report; whatever else arrives meanwhile is kept as typed input.
bool Terminal::AskCursor(int& column, int& row) {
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
          earlyInput_ += input.erase(start, end + 1 - start);
          row = reportRow;
          column = reportColumn;
          return true;
        }
      }
      end = input.find('R', end + 1);
    }
  }
  earlyInput_ += input;
  return false;
}

void Terminal::Send(const std::string& out) { WriteAll(ttyFd, out.data(), out.size()); }

void Terminal::Close() {
  if (!active) return;
  if (armed.load() && Foreground()) {
    Present();
    std::string out;
    mirror_.AppendPromptLine(out);
    out += kRestoreSequence;
    Send(out);
    mouseReporting.store(false);
    if (termiosSaved) tcsetattr(ttyFd, TCSANOW, &savedTermios);
  }
  armed.store(false);
  active = false;
  SetAction(SIGWINCH, SIG_DFL);
  SetAction(SIGTSTP, SIG_DFL);
  SetAction(SIGCONT, SIG_DFL);
}

void Terminal::Resize(std::string& out) {
  int rows = mirror_.rows();
  int columns = mirror_.columns();
  QuerySize(rows, columns);
  int column = 0;
  int row = 0;
  // Only a terminal that did not get narrower is asked: a narrower one may
  // have wrapped the rows anew, which the cursor cannot tell.
  const bool cursorKnown =
      columns >= mirror_.ShownColumns() && AskCursor(column, row);
  mirror_.Resized(rows, columns, cursorKnown ? row : 0, out);
}

void Terminal::Present() {
  if (!active || !armed.load() || !Foreground()) return;
  Screen& screen = TheScreen();
  std::string out;
  if (continued.exchange(false)) {
    // Back from a stop: what the shell wrote meanwhile is earlier output.
    // Key mode again, in case the shell set its modes after OnContinue.
    tcsetattr(ttyFd, TCSANOW, &keyModeTermios);
    resized.store(false);
    int column = 1;
    int row = 1;
    StartAtCursor(column, row);
  }
  if (resized.exchange(false)) Resize(out);
  mirror_.Update(screen, screen.TakeScrolls(), glyphs, out);
  decoder_.SetRowOffset(mirror_.RowOffset());
  Send(out);
  std::string promptLine;
  mirror_.AppendPromptLine(promptLine);
  SetLeaveSequence(promptLine);
  screen.dirty = false;
  lastPresent_ = Clock::now();
}

void Terminal::PresentIfDue() {
  Screen& screen = TheScreen();
  bool changed = screen.dirty || resized.load() || continued.load();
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

void Terminal::WaitForWake(int timeoutMs) {
  struct pollfd p = {wakeRead, POLLIN, 0};
  if (poll(&p, wakeRead >= 0 ? 1 : 0, timeoutMs) > 0) {
    char drain[64];
    while (read(wakeRead, drain, sizeof drain) > 0) {
    }
  }
}

bool Terminal::Poll(int timeoutMs, std::deque<KeyEvent>& keys, std::deque<MouseEvent>& mouse) {
  // The user sees the screen as it stands before anything is waited for.
  if (timeoutMs != 0) Present();
  if (!active || inputGone_) return false;
  std::size_t before = keys.size() + mouse.size();
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    // In the background the terminal is not read (that would stop the
    // program): only a signal (SIGCONT, Ctrl-Break) ends the wait.
    const bool foreground = Foreground();
    if (foreground && !ReadInput(keys, mouse)) return keys.size() + mouse.size() > before;
    if (timeoutMs == 0) {
      PresentIfDue();
      return true;
    }
    if (keys.size() + mouse.size() > before || Keyboard::BreakNoted()) return true;
    if (resized.load() || continued.load()) Present();

    int wait = -1;
    if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return true;
      wait = static_cast<int>(left.count());
    }
    if (!foreground) {
      WaitForWake(wait);
      continue;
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
  if (!active || on == mouseReporting.load()) return;
  mouseReporting.store(on);
  if (!Foreground()) return;  // OnContinue switches it on when needed
  const char* sequence = on ? kMouseOnSequence : kMouseOffSequence;
  WriteAll(ttyFd, sequence, std::strlen(sequence));
}

void FlushAtExit() {
  EndConsole();
  FlushDosOutput();
}

// The locale's codeset, for the cells, the typed keys and the DOS output.
// Only the character category is taken (LC_ALL, LC_CTYPE or LANG, as
// setlocale orders them): the codeset is all that is wanted, and loading
// every category would cost a start-up some thirty file lookups.
void TakeLocaleCodeset(Terminal& terminal) {
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  terminal.utf8 = codeset == "UTF-8";
  terminal.glyphs = GlyphEncoder(codeset);
  // All text handling stays byte-wise.
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace

void InitPlainOutput() {
  TakeLocaleCodeset(TheTerminal());
  std::signal(SIGPIPE, SIG_IGN);
}

void InitScreen() {
  TheScreen();  // constructed before the exit handler is registered
  Terminal& terminal = TheTerminal();
  TakeLocaleCodeset(terminal);
  terminal.Open();
  if (terminal.active) {
    TheKeyboard().SetSource(&terminal);
  } else {
    TheScreen().Reset(1, kScreenRows);
  }
  SetAction(SIGINT, OnBreak);
  // A standard output whose reader has gone only stops the message lines
  // (see FlushDosOutput); the run goes on and completes its output file.
  std::signal(SIGPIPE, SIG_IGN);
  SetAction(SIGTERM, OnTerminate);
  SetAction(SIGHUP, OnTerminate);
  SetAction(SIGQUIT, OnTerminate);
  std::atexit(FlushAtExit);
}

void InitMouse() { TheKeyboard().mousePresent = TheTerminal().active; }

bool HaveTerminal() { return TheTerminal().active; }

void KeepRowsInView(int top, int bottom) { TheTerminal().KeepInView(top, bottom); }

void RestoreTerminalNow() { LeaveTerminal(); }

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

bool DosOutputGoesToScreen() {
  const Terminal& terminal = TheTerminal();
  return terminal.active && terminal.dosToScreen;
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
