// The console on a real terminal (tmux, 80 by 25) and without one.
#include "console/terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"

namespace tev {
namespace {

using test::ConsoleProbePath;
using test::ProgramPath;
using test::TempDir;
using test::Tmux;

// The command, started once the pane is kept after its end and has its
// final 80 by 25 size (the pane is set up while its command already runs).
// Commands run in place of the waiting shell unless it has more to do.
std::string Settled(const std::string& command, bool replaceShell = true) {
  return "sh -c 'until [ \"$(tmux show -v -t t remain-on-exit 2>/dev/null)\" = on ] &&"
         " [ \"$(stty size)\" = \"25 80\" ]; do sleep 0.05; done; " +
         std::string(replaceShell ? "exec " : "") + command + "'";
}

// Waits until the probe runs and has had time to switch the terminal to key
// mode (keys typed before would be echoed by the terminal).
void WaitForProbe(const Tmux& tmux) {
  for (int i = 0; i < 100; ++i) {
    if (tmux.Query("#{pane_current_command}") == "tev_console_probe\n") break;
    usleep(20000);
  }
  usleep(150000);
}

// The exit status of a process that has ended but is not yet reaped (the
// last field of /proc/<pid>/stat); -1 while it runs.
int ZombieExitCode(const std::string& pid) {
  std::string stat = test::ReadFile("/proc/" + pid + "/stat");
  std::size_t name = stat.rfind(')');
  if (name == std::string::npos || stat.substr(name + 2, 1) != "Z") return -1;
  int status = std::atoi(stat.substr(stat.find_last_of(' ', stat.size() - 2) + 1).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The command's exit status.  The tmux server sometimes leaves the ended
// command unreaped for a while; its status is then read from /proc.
int WaitEnd(const Tmux& tmux) {
  std::string pid = tmux.Query("#{pane_pid}");
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  for (int i = 0; i < 250; ++i) {
    std::string status = tmux.Query("#{pane_dead_status}");
    if (!status.empty() && status != "\n") return std::atoi(status.c_str());
    if (int code = ZombieExitCode(pid); code >= 0) return code;
    usleep(20000);
  }
  return -1;
}

// The screen as the program left it: the pane's end notice, once shown,
// has scrolled it up by one row.
// scrolled: the rows the program scrolled into the scrollback.
std::vector<std::string> FinalScreen(const Tmux& tmux, int* scrolled = nullptr) {
  std::string text = test::Shell("tmux -L " + tmux.Socket() + " capture-pane -p -N -S - -t t");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  bool notice = !lines.empty() && lines.back().rfind("Pane is dead", 0) == 0;
  if (scrolled != nullptr) *scrolled = static_cast<int>(lines.size()) - 25 - (notice ? 1 : 0);
  if (notice) lines.pop_back();
  if (lines.size() < 25) lines.insert(lines.begin(), 25 - lines.size(), "");
  return std::vector<std::string>(lines.end() - 25, lines.end());
}

// Waits until the final screen shows text on a row (1-based).
bool WaitForFinal(const Tmux& tmux, int row, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (FinalScreen(tmux)[row - 1] == text) return true;
    usleep(50000);
  }
  return false;
}

int ScrolledRows(const Tmux& tmux) {
  int scrolled = 0;
  FinalScreen(tmux, &scrolled);
  return scrolled;
}

TEST(TerminalTest, UsageTextOnRow24WithRealScrolls) {
  TempDir dir;
  Tmux tmux(Settled(ProgramPath()), dir.path());
  EXPECT_EQ(WaitEnd(tmux), 2);
  EXPECT_TRUE(WaitForFinal(
      tmux, 24, "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]"))
      << FinalScreen(tmux)[23];
  // The status message scrolled the whole screen by two real rows.
  EXPECT_EQ(ScrolledRows(tmux), 2);
}

TEST(TerminalTest, OptionNDrawsNothing) {
  TempDir dir;
  Tmux tmux(Settled(ProgramPath() + " /N"), dir.path());
  EXPECT_EQ(WaitEnd(tmux), 2);
  for (const std::string& row : FinalScreen(tmux)) EXPECT_EQ(row, "");
  EXPECT_EQ(ScrolledRows(tmux), 0);
}

TEST(TerminalTest, AttributeColours) {
  TempDir dir;
  Tmux tmux(Settled(ConsoleProbePath() + " colour"), dir.path());
  ASSERT_TRUE(tmux.WaitFor("X"));
  std::string screen = tmux.ScreenWithEscapes();
  std::size_t x = screen.find('X');
  ASSERT_NE(x, std::string::npos);
  std::string before = screen.substr(0, x);
  before = before.substr(before.rfind('\n') + 1);
  EXPECT_EQ(before, "    \x1b[93m\x1b[44m");  // 1Eh: yellow (bright brown) on blue
  tmux.SendKeys("Enter");
  EXPECT_EQ(WaitEnd(tmux), 0);
}

TEST(TerminalTest, KeysAndClicksAsPcCodes) {
  TempDir dir;
  Tmux tmux(Settled(ConsoleProbePath() + " keys"), dir.path());
  WaitForProbe(tmux);
  tmux.SendKeys("Right");
  ASSERT_TRUE(tmux.WaitFor("0:77"));
  tmux.SendKeys("Enter");
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitFor("0:77 13 27"));
  tmux.SendLiteral("ж");
  tmux.SendKeys("F1");
  tmux.SendRaw("\x1b[<0;12;5M\x1b[<0;12;5m");
  EXPECT_TRUE(tmux.WaitFor("0:77 13 27 166 0:59 click:12,5")) << tmux.Screen()[0];
  tmux.SendKeys("q");
  EXPECT_EQ(WaitEnd(tmux), 0);
}

TEST(TerminalTest, CtrlCWritesCaretCAndEndsWith255) {
  TempDir dir;
  Tmux tmux(Settled(ConsoleProbePath() + " keys"), dir.path());
  WaitForProbe(tmux);
  tmux.SendKeys("a");
  ASSERT_TRUE(tmux.WaitFor("97"));
  tmux.SendKeys("C-c");
  EXPECT_EQ(WaitEnd(tmux), 255);
  // At the cursor (column 1, row 1 of the fresh pane), over the probe's log.
  EXPECT_TRUE(WaitForFinal(tmux, 1, "^C")) << FinalScreen(tmux)[0];
}

TEST(TerminalTest, SigtermRestoresTheTerminal) {
  TempDir dir;
  std::string pidFile = dir / "pid";
  std::string inner = "echo \\$\\$ > " + pidFile + "; exec " + ConsoleProbePath() + " keys";
  Tmux tmux(Settled("sh -c \"" + inner + "\"; stty -a; echo done", false), dir.path());
  WaitForProbe(tmux);
  tmux.SendKeys("a");
  ASSERT_TRUE(tmux.WaitFor("97"));
  int pid = std::atoi(test::ReadFile(pidFile).c_str());
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  ASSERT_TRUE(tmux.WaitFor("done"));
  std::string all;
  for (const std::string& row : tmux.Screen()) all += row + "\n";
  EXPECT_NE(all.find(" icanon"), std::string::npos) << all;
  EXPECT_NE(all.find(" echo "), std::string::npos) << all;
  EXPECT_EQ(all.find("-icanon"), std::string::npos) << all;
}

// Without a terminal DOS character output goes to standard output: bytes
// unchanged under LC_ALL=C, CP866 letters as UTF-8 under a UTF-8 locale.
std::string DosOutputWithoutTerminal(const char* locale, const std::string& bytes) {
  TempDir dir;
  std::string outName = dir / "out";
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    FILE* out = std::freopen(outName.c_str(), "w", stdout);
    if (out == nullptr) _exit(99);
    setenv("LC_ALL", locale, 1);
    InitScreen();
    if (HaveTerminal()) _exit(98);
    DosOutput(bytes);
    FlushDosOutput();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return test::ReadFile(outName);
}

TEST(TerminalTest, DosOutputWithoutTerminal) {
  std::string bytes = "12:\x8f\xe0\xa8\xa2\xa5\xe2\x01\x7f\xff\r\n";  // "Привет"
  EXPECT_EQ(DosOutputWithoutTerminal("C", bytes), bytes);
  EXPECT_EQ(DosOutputWithoutTerminal("C.UTF-8", bytes),
            "12:Привет\x01\x7f\u00a0\r\n");
}

}  // namespace
}  // namespace tev
