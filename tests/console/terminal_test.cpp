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

// Waits until the probe runs and has had time to switch the terminal to key
// mode (keys typed before would be echoed by the terminal).
void WaitForProbe(const Tmux& tmux) {
  for (int i = 0; i < 100; ++i) {
    if (tmux.Query("#{pane_current_command}") == "tev_console_probe\n") break;
    usleep(20000);
  }
  usleep(150000);
}


// Waits until the screen shows text on a row (1-based).
bool WaitForRow(const Tmux& tmux, int row, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (tmux.Screen()[row - 1] == text) return true;
    usleep(50000);
  }
  return false;
}

// The rows the program scrolled into the terminal's scrollback.
int ScrolledRows(const Tmux& tmux) { return std::atoi(tmux.Query("#{history_size}").c_str()); }

TEST(TerminalTest, UsageTextOnRow24WithRealScrolls) {
  TempDir dir;
  Tmux tmux(ProgramPath(), dir.path());
  EXPECT_EQ(tmux.WaitExit(), 2);
  EXPECT_TRUE(WaitForRow(
      tmux, 24, "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]"))
      << tmux.Screen()[23];
  // The status message scrolled the whole screen by two real rows.
  EXPECT_EQ(ScrolledRows(tmux), 2);
}

TEST(TerminalTest, OptionNDrawsNothing) {
  TempDir dir;
  Tmux tmux(ProgramPath() + " /N", dir.path());
  EXPECT_EQ(tmux.WaitExit(), 2);
  for (const std::string& row : tmux.Screen()) EXPECT_EQ(row, "");
  EXPECT_EQ(ScrolledRows(tmux), 0);
}

// A terminal that grows is redrawn: the screen moves to its new bottom 25
// rows (the cell drawn on row 3 stands on terminal row 8 of 30).
TEST(TerminalTest, ResizeRedrawsOnTheBottomRows) {
  TempDir dir;
  Tmux tmux(ConsoleProbePath() + " colour", dir.path());
  ASSERT_TRUE(tmux.WaitFor("X"));
  test::Shell("tmux -L " + tmux.Socket() + " resize-window -t t -x 100 -y 30");
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    // Row 8 of the grown pane (what stood above the new bottom 25 rows is
    // the terminal's own and stays as it was).
    std::string row8 = test::Shell("tmux -L " + tmux.Socket() + " capture-pane -p -t t -S 7 -E 7");
    moved = row8.rfind("    X", 0) == 0;
    if (!moved) usleep(50000);
  }
  EXPECT_TRUE(moved) << test::Shell("tmux -L " + tmux.Socket() + " capture-pane -p -t t");
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitExit(), 0);
}

TEST(TerminalTest, AttributeColours) {
  TempDir dir;
  Tmux tmux(ConsoleProbePath() + " colour", dir.path());
  ASSERT_TRUE(tmux.WaitFor("X"));
  std::string screen = tmux.ScreenWithEscapes();
  std::size_t x = screen.find('X');
  ASSERT_NE(x, std::string::npos);
  std::string before = screen.substr(0, x);
  before = before.substr(before.rfind('\n') + 1);
  // The row is sent whole: four blanks (07h), then 1Eh: yellow (bright
  // brown) on blue.
  EXPECT_EQ(before, "\x1b[37m\x1b[40m    \x1b[93m\x1b[44m");
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitExit(), 0);
}

// A UTF-8 text shows one terminal column per cell, under a UTF-8 locale and
// under the C locale alike: the stress mark as an acute accent, the wide
// character as U+FFFD.
TEST(TerminalTest, Utf8TextOneColumnPerCell) {
  for (const char* environment : {"LANG=C.UTF-8 LC_ALL=C.UTF-8", "LANG=C LC_ALL=C"}) {
    TempDir dir;
    Tmux tmux(ConsoleProbePath() + " utf8", dir.path(), environment);
    EXPECT_TRUE(WaitForRow(tmux, 3, "    «за´мок» \uFFFD é")) << environment << ": "
                                                             << tmux.Screen()[2];
    tmux.SendKeys("Enter");
    EXPECT_EQ(tmux.WaitExit(), 0) << environment;
  }
}

TEST(TerminalTest, KeysAndClicksAsPcCodes) {
  TempDir dir;
  Tmux tmux(ConsoleProbePath() + " keys", dir.path());
  WaitForProbe(tmux);
  tmux.SendKeys("Right");
  ASSERT_TRUE(tmux.WaitFor("0:77"));
  tmux.SendKeys("Enter");
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitFor("0:77 13 27"));
  tmux.SendLiteral("ж");
  tmux.SendKeys("F1");
  // tmux may pass the raw click on before the key it was sent after.
  ASSERT_TRUE(tmux.WaitFor("0:77 13 27 166 0:59"));
  tmux.SendRaw("\x1b[<0;12;5M\x1b[<0;12;5m");
  EXPECT_TRUE(tmux.WaitFor("0:77 13 27 166 0:59 click:12,5")) << tmux.Screen()[0];
  tmux.SendKeys("q");
  EXPECT_EQ(tmux.WaitExit(), 0);
}

TEST(TerminalTest, CtrlCWritesCaretCAndEndsWith255) {
  TempDir dir;
  Tmux tmux(ConsoleProbePath() + " keys", dir.path());
  WaitForProbe(tmux);
  tmux.SendKeys("a");
  ASSERT_TRUE(tmux.WaitFor("97"));
  tmux.SendKeys("C-c");
  EXPECT_EQ(tmux.WaitExit(), 255);
  // At the cursor (column 1, row 1 of the fresh pane), over the probe's log.
  EXPECT_TRUE(WaitForRow(tmux, 1, "^C")) << tmux.Screen()[0];
}

TEST(TerminalTest, SigtermRestoresTheTerminal) {
  TempDir dir;
  std::string pidFile = dir / "pid";
  std::string inner = "echo \\$\\$ > " + pidFile + "; exec " + ConsoleProbePath() + " keys";
  Tmux tmux("sh -c \"" + inner + "\"; stty -a; echo done", dir.path());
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
// unchanged under LC_ALL=C, CP866 letters as UTF-8 under a UTF-8 locale, a
// UTF-8 text as it is under both.
std::string DosOutputWithoutTerminal(const char* locale, const std::string& bytes,
                                     TextEncoding encoding = TextEncoding::kCp866) {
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
    DosOutput(bytes, encoding);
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
  std::string utf8 = "12:«Привет» 中\xff\x01\r\n";
  EXPECT_EQ(DosOutputWithoutTerminal("C", utf8, TextEncoding::kUtf8), utf8);
  EXPECT_EQ(DosOutputWithoutTerminal("C.UTF-8", utf8, TextEncoding::kUtf8), utf8);
}

}  // namespace
}  // namespace tev
