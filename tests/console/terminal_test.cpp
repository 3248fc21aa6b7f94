// The console on a real terminal (tmux, 80 by 25) and without one.
#include "console/terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/process.h"

namespace tev {
namespace {

using test::ConsoleProbePath;
using test::ProgramPath;
using test::TempDir;
using test::Tmux;

// The command, started once the pane has its final 80 by 25 size (the pane
// is set up while its first command already runs, and a quick program
// could end before the pane is kept for reading).
std::string Settled(const std::string& command) {
  return "sh -c 'sleep 0.3; exec " + command + "'";
}

TEST(TerminalTest, UsageTextOnRow24WithRealScrolls) {
  TempDir dir;
  Tmux tmux(Settled(ProgramPath()), dir.path());
  EXPECT_EQ(tmux.WaitExit(), 2);
  EXPECT_EQ(tmux.Screen()[23],
            "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]");
  // The status message scrolled the whole screen by two real rows.
  EXPECT_EQ(tmux.Query("#{history_size}"), "2\n");
}

TEST(TerminalTest, OptionNDrawsNothing) {
  TempDir dir;
  Tmux tmux(Settled(ProgramPath() + " /N"), dir.path());
  EXPECT_EQ(tmux.WaitExit(), 2);
  for (const std::string& row : tmux.Screen()) EXPECT_EQ(row, "");
  EXPECT_EQ(tmux.Query("#{history_size}"), "0\n");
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
  EXPECT_EQ(tmux.WaitExit(), 0);
}

TEST(TerminalTest, KeysAndClicksAsPcCodes) {
  TempDir dir;
  Tmux tmux(Settled(ConsoleProbePath() + " keys"), dir.path());
  tmux.SendKeys("Right");
  ASSERT_TRUE(tmux.WaitFor("0:77"));
  tmux.SendKeys("Enter");
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitFor("0:77 13 27"));
  tmux.SendLiteral("ж");
  tmux.SendKeys("F1");
  tmux.SendRaw("\x1b[<0;12;5M\x1b[<0;12;5m");
  EXPECT_TRUE(tmux.WaitFor("0:77 13 27 166 0:59 click:12,5")) << tmux.Screen()[0] << "|" << tmux.Screen()[1];
  tmux.SendKeys("q");
  EXPECT_EQ(tmux.WaitExit(), 0);
}

TEST(TerminalTest, CtrlCWritesCaretCAndEndsWith255) {
  TempDir dir;
  Tmux tmux(Settled(ConsoleProbePath() + " keys"), dir.path());
  tmux.SendKeys("a");
  ASSERT_TRUE(tmux.WaitFor("97"));
  tmux.SendKeys("C-c");
  EXPECT_EQ(tmux.WaitExit(), 255);
  std::vector<std::string> rows = tmux.Screen();
  std::string all;
  for (auto& r : rows) all += r + "|\n";
  EXPECT_EQ(rows[0], "^C") << all << test::Shell("tmux -L " + tmux.Socket() + " capture-pane -p -S -50 -t t | cat -A");
}

TEST(TerminalTest, SigtermRestoresTheTerminal) {
  TempDir dir;
  std::string pidFile = dir / "pid";
  std::string inner = "echo \\$\\$ > " + pidFile + "; exec " + ConsoleProbePath() + " keys";
  Tmux tmux("sh -c 'sleep 0.3; sh -c \"" + inner + "\"; stty -a; echo done'", dir.path());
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
