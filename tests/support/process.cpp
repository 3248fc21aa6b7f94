/*
 * Gives tests scratch directories, small file helpers and two ways of running a program. Run
 * starts it without a terminal, feeds its input, collects both output streams through pipes, and
 * returns a RunResult whose methods pick apart the screen dump in the error text. Tmux starts it
 * in a private tmux server and talks to it through Shell commands that send keys and capture the
 * pane. The waiting methods poll that captured text, or a status file, until a deadline. Both ways
 * give the program a settings directory that is removed with the run.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/cp866.h"

namespace tev::test {

std::string ProgramPath() { return TEV_PROGRAM_PATH; }
std::string TestHostPath() { return TEV_TESTHOST_PATH; }
std::string ConsoleProbePath() { return TEV_CONSOLE_PROBE_PATH; }
std::string SourceDir() { return TEV_SOURCE_DIR; }

// mkdtemp replaces the X characters in place, so pattern holds the real directory name once the
// call succeeds.
TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/tev-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads report failures here instead of throwing, as an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  // Give back any write bits a test took away, so everything can go.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Deleting an entry needs write and search permission on its parent directory, so owner rights
    // are added before remove_all runs.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  // The iterator visits what lies below path_ but not path_ itself, so the top directory gets its
  // rights separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Every program the tests start, however they start it (Shell too), finds
// its per-user settings in a directory of this test program's own, never in
// the developer's ~/.config/tev; Run and Tmux give each run a fresh one.
struct TestConfigHome {
  // Members are built before the constructor body, so the path exists when it is exported. The
  // enclosing object is static, so the directory lasts until the test program exits.
  TempDir dir;
  TestConfigHome() { setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
} testConfigHome;

}  // namespace

std::string TempDir::CopyProgram(const std::string& name) const {
  std::string target = path_ + "/" + name;
  std::filesystem::copy_file(ProgramPath(), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

// A file that can't be opened reads as an empty string. WaitExit and ExitStatus rely on this while
// the status file doesn't exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

// Counts the open descriptors of pid whose file lay in dir but has no name left. Linux shows such
// a file under /proc as its old path plus " (deleted)". The kernel gives resolved paths, hence
// canonical, and the closing slash keeps /tmp/ab from matching /tmp/a.
int AnonymousFilesIn(pid_t pid, const std::string& dir) {
  std::error_code ignored;
  const std::string prefix = std::filesystem::canonical(dir, ignored).string() + "/";
  const std::string deleted = " (deleted)";
  int count = 0;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
    std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    // The size test comes before the subtraction, which would wrap round for a target shorter than
    // the suffix. The whole condition adds 0 or 1.
    count += target.compare(0, prefix.size(), prefix) == 0 && target.size() > deleted.size() &&
             target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0;
  }
  return count;
}

std::string Cp(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(std::string_view(utf8).substr(i));
    if (c.status != Utf8Char::kComplete) throw std::runtime_error("Cp: broken UTF-8");
    // Steps by the bytes of the decoded character, not by one: the Cyrillic capital A takes two
    // bytes in UTF-8 and becomes the single byte 80h.
    i += c.length;
    int b = UnicodeToCp866(c.code);
    if (b < 0) throw std::runtime_error("Cp: character outside code page 866");
    out.push_back(static_cast<char>(b));
  }
  return out;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& input,
              const std::vector<std::string>& environment) {
  const TempDir configHome;  // the run's per-user settings start absent
  // putenv keeps the pointer it is given rather than a copy, so this string must stay alive in the
  // child until execv.
  const std::string configEntry = "XDG_CONFIG_HOME=" + configHome.path();
  int outPipe[2];
  int inPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(inPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: the program keeps its screen in memory
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // If the child kept the write end of its own input pipe, it would never see end of file on
    // standard input.
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    // _exit skips the exit handlers and stdio buffers inherited from the test program. The codes
    // 120 and 121 tell a failed chdir from a failed execv.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(120);
    setenv("LC_ALL", "C", 1);
    putenv(const_cast<char*>(configEntry.c_str()));
    // The caller's entries go in last, so they can replace LC_ALL and the settings directory set
    // above.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  // The parent drops its copies of the child's ends. While it held a write end open, the read
  // loops below would never reach end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  std::string errText;
  // Input, output and error text move at the same time. Handled one after another, a full pipe
  // could block the child while the parent waited on a different one.
  std::thread errReader([&] {
    char chunk[65536];
    for (;;) {
      ssize_t n = read(errPipe[0], chunk, sizeof chunk);
      if (n <= 0) break;
      errText.append(chunk, static_cast<std::size_t>(n));
    }
    close(errPipe[0]);
  });
  std::thread feeder([&] {
    std::size_t done = 0;
    // A child may exit without reading all its input. With SIGPIPE ignored, the write then fails
    // and ends the loop instead of killing the test program.
    signal(SIGPIPE, SIG_IGN);
    while (done < input.size()) {
      ssize_t n = write(inPipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Closing the pipe is what tells the child its input has ended, also when input is empty.
    close(inPipe[1]);
  });
  RunResult result;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(outPipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(outPipe[0]);
  feeder.join();
  // errText belongs to the reader thread until this join; only afterwards may it be copied.
  errReader.join();
  result.err = errText;
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as shells do: signal 9 gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

// The first line of the test host's screen dump.
constexpr std::string_view kDumpMark = "--- screen ---\n";

// Where the dump's mark begins in err: at its start or after a line end.
std::size_t DumpStart(const std::string& err) {
  for (std::size_t at = err.find(kDumpMark); at != std::string::npos;
       at = err.find(kDumpMark, at + 1)) {
    if (at == 0 || err[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

}  // namespace

// Without a dump DumpStart returns npos, and substr then yields the whole error text.
std::string RunResult::Messages() const { return err.substr(0, DumpStart(err)); }

std::string RunResult::Dump() const {
  std::size_t at = DumpStart(err);
  return at == std::string::npos ? std::string() : err.substr(at + kDumpMark.size());
}

std::vector<std::string> RunResult::Rows() const {
  std::vector<std::string> rows;
  std::istringstream lines(Dump());
  std::string row;
  while (rows.size() < 25 && std::getline(lines, row)) rows.push_back(row);
  // A dump always gives 25 rows, short ones being filled with empty strings, so tests can index
  // freely. No dump gives an empty vector.
  if (!rows.empty()) rows.resize(25);
  return rows;
}

std::string RunResult::Cursor() const {
  const std::string dump = Dump();
  // Searches from the end, since the screen rows earlier in the dump may contain the same word.
  std::size_t at = dump.rfind("cursor ");
  if (at == std::string::npos) return {};
  std::string cursor = dump.substr(at + 7);
  while (!cursor.empty() && cursor.back() == '\n') cursor.pop_back();
  return cursor;
}

int RunResult::SpillFiles() const {
  const std::string dump = Dump();
  std::size_t at = dump.rfind("spill files ");
  // The 12 skips the label, and atoi stops at the first character after the number. -1 means the
  // label was not found, as distinct from a count of 0.
  return at == std::string::npos ? -1 : std::atoi(dump.c_str() + at + 12);
}

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

namespace {

// Makes text one shell word. A single quote can't stand inside single quotes, so it closes them,
// adds an escaped quote and reopens them: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  return quoted + "'";
}

std::atomic<int> sessionCounter{0};

// Polls the lines until one contains text; false after timeoutMs.
template <typename Capture>
bool WaitUntilShown(Capture capture, const std::string& text, int timeoutMs) {
  // The steady clock is unaffected by changes to the system time. The loop tests the deadline
  // last, so the lines are looked at once even with a timeout of 0.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    for (const std::string& line : capture()) {
      if (line.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace

std::string Tmux::ConfigHome() const { return Quote("XDG_CONFIG_HOME=" + stateDir_ + "/config"); }

// Must run before Tm or ConfigHome, which use socket_ and stateDir_. Process id plus counter keeps
// apart the servers of parallel test programs and of several Tmux objects in one program.
void Tmux::NameSession() {
  socket_ = "tev-test-" + std::to_string(getpid()) + "-" + std::to_string(sessionCounter++);
  std::string pattern = std::filesystem::temp_directory_path().string() + "/tev-tmux-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  stateDir_ = pattern;
}

// The command line passes through nested shells: the inner Quote is undone by the one tmux starts,
// the outer by the one Shell starts. The escaped semicolons reach tmux and separate its own
// commands. command and environment go in unquoted, so they may hold several words.
Tmux::Tmux(const std::string& command, const std::string& cwd,
           const std::string& environment) {
  NameSession();
  // The shell ignores Ctrl-C itself (the program sets its own handling),
  // notes how the command ended in a file and then keeps the pane alive, so
  // the screen stays exactly as the command left it.
  std::string shellCommand = "trap '' INT; cd " + Quote(cwd) + " && env " + ConfigHome() + " " +
                             environment + " " + command + "; echo $? > " + Quote(stateDir_ + "/status") +
                             "; exec sleep 100000";
  // The options are set before the session exists, so the pane is 80 by 25
  // from the first moment its command runs.
  Tm("-f /dev/null start-server \\; set-option -g status off \\; "
     "set-option -g remain-on-exit on \\; new-session -d -x 80 -y 25 -s t " +
     Quote("sh -c " + Quote(shellCommand)));
}

Tmux::Tmux(InteractiveBash, const std::string& cwd, TerminalSize size,
           const std::string& environment)
    : size_(size) {
  NameSession();
  std::string shellCommand = "cd " + Quote(cwd) + " && exec env " + ConfigHome() + " " + environment +
                             " PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i";
  // Reading /dev/null as the configuration keeps the developer's own tmux settings out of the
  // tests.
  Tm("-f /dev/null start-server \\; set-option -g status off \\; "
     "set-option -g remain-on-exit on \\; new-session -d -x " +
     std::to_string(size.columns) + " -y " + std::to_string(size.rows) + " -s t " +
     Quote("sh -c " + Quote(shellCommand)));
  // Bash is ready when its first prompt stands.
  WaitFor("$", 5000);
}

// The text goes literally and Enter as a key name, so a command line that happens to spell a key
// name is still typed out.
void Tmux::Type(const std::string& commandLine) {
  SendLiteral(commandLine);
  SendKeys("Enter");
}

void Tmux::Resize(TerminalSize size) {
  // Screen sizes its result by size_, so it has to follow the window.
  size_ = size;
  Tm("resize-window -t t -x " + std::to_string(size.columns) + " -y " +
     std::to_string(size.rows));
}

Tmux::~Tmux() {
  // The server goes first, so what runs in the pane loses its terminal before its state directory
  // is removed.
  Tm("kill-server");
  std::error_code ignored;
  std::filesystem::remove_all(stateDir_, ignored);
}

// Goes through a shell, so callers quote whatever must arrive as one word. Error text is dropped
// and failure isn't reported; only standard output comes back.
std::string Tmux::Tm(const std::string& args) const {
  return Shell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void Tmux::SendKeys(const std::string& keys) { Tm("send-keys -t t " + keys); }
void Tmux::SendLiteral(const std::string& text) { Tm("send-keys -t t -l " + Quote(text)); }

// Sends bytes as hexadecimal, so control characters need no quoting: Escape and [ become "1b 5b ".
// The unsigned loop variable keeps bytes from 80h up at two digits instead of being sign-extended.
void Tmux::SendRaw(const std::string& bytes) {
  std::string hex;
  char part[8];
  for (unsigned char c : bytes) {
    std::snprintf(part, sizeof part, "%02x ", c);
    hex += part;
  }
  Tm("send-keys -t t -H " + hex);
}

namespace {

// Lines of a capture, trailing blanks cut: blank cells the program drew are
// sent as blanks, and read as the terminal's own empty cells do.
std::vector<std::string> CapturedLines(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream lines(text);
  std::string row;
  while (std::getline(lines, row)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

std::vector<std::string> Tmux::Screen() const {
  std::vector<std::string> rows = CapturedLines(Tm("capture-pane -p -N -t t"));
  // Gives exactly one entry per screen row, whatever the capture returned.
  rows.resize(static_cast<std::size_t>(size_.rows));
  return rows;
}

std::vector<std::string> Tmux::Lines() const {
  // The -S - option starts the capture at the beginning of the scrollback, so WaitForLine also
  // finds lines that have left the screen, which WaitFor doesn't.
  return CapturedLines(Tm("capture-pane -p -N -S - -t t"));
}

bool Tmux::WaitForLine(const std::string& text, int timeoutMs) const {
  return WaitUntilShown([this] { return Lines(); }, text, timeoutMs);
}

std::string Tmux::ScreenWithEscapes() const { return Tm("capture-pane -p -e -N -t t"); }

bool Tmux::WaitFor(const std::string& text, int timeoutMs) const {
  return WaitUntilShown([this] { return Screen(); }, text, timeoutMs);
}

int Tmux::WaitExit(int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    std::string status = ReadFile(stateDir_ + "/status");
    // The shell creates the file before echo fills it. The closing line end shows that the number
    // is complete, so a half-made file just means another round.
    if (!status.empty() && status.back() == '\n') return std::atoi(status.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return -1;
}

std::string Tmux::Query(const std::string& format) const {
  return Tm("display-message -p -t t " + Quote(format));
}

// Does for a status file of the caller's choosing what WaitExit does for the pane's command, with
// a fixed limit of ten seconds and -1 on timeout.
int ExitStatus(const std::string& statusFile) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string status = ReadFile(statusFile);
    if (!status.empty() && status.back() == '\n') return std::atoi(status.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace tev::test
