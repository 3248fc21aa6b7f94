// Signals on a real terminal (tmux, 80 by 25): SIGTERM, SIGHUP, SIGQUIT
// (Ctrl-\), Ctrl-C (Ctrl-Break) and SIGTERM while the terminal's output is
// stopped (Ctrl-S) during a long run and while the confirmation dialog waits.
// Every way out restores the terminal (echo, canonical input, a visible
// cursor, no mouse reporting) and leaves no temporary file behind.
// Two runs at once in two directories keep to their own files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "robust_support.h"

namespace tev::test {
namespace {

// The words of the stty listing, with a blank on each side.
std::string SttyWords(const std::string& dir) {
  std::string words = " " + ReadFile(dir + "/stty.txt") + " ";
  for (char& c : words) {
    if (c == '\n' || c == ';') c = ' ';
  }
  return words;
}

enum class Phase { kLongRun, kDialog };
enum class Way { kTerm, kHangUp, kQuit, kCtrlC, kTermWithOutputStopped };

struct Case {
  Phase phase;
  Way way;
  const char* name;
};

class Signals : public ::testing::TestWithParam<Case> {};

TEST_P(Signals, RestoreTheTerminalAndRemoveTemporaryFiles) {
  const Case& c = GetParam();
  TempDir dir;
  WriteSpillingInput(dir / "in.txt", c.phase == Phase::kLongRun ? 50 * 1024 * 1024 : 1000);
  std::string rules = c.phase == Phase::kLongRun ? "/b/xy/" : "/b/xy/{?Y Заменить?}";
  // The long run keeps to one processor (a rule that asks, whose text never
  // comes), so that it lasts while the signal is sent.
  WriteFile(dir / "rules.tev", RulesOf({"/Q'0A//", rules, "/QQQ/q/{?Y never}"}));
  Tmux tmux(WrapperCommand("in.txt out.txt rules.tev"), dir.path());

  pid_t pid = WrappedProcess(dir.path());
  ASSERT_GT(pid, 1);
  ASSERT_TRUE(WaitForSpill(pid, dir.path(), "out.txt")) << "the run did not spill";
  if (c.phase == Phase::kDialog) {
    ASSERT_TRUE(tmux.WaitFor("Y менять", 5000)) << "no confirmation dialog";
    EXPECT_EQ(tmux.Query("#{mouse_any_flag}"), "1\n") << "mouse reporting off while waiting";
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(FileExists(dir / "rc.txt")) << "the run ended too early";
  }

  int expected = 0;
  switch (c.way) {
    case Way::kTerm:
      kill(pid, SIGTERM);
      expected = 128 + SIGTERM;
      break;
    case Way::kHangUp:
      kill(pid, SIGHUP);
      expected = 128 + SIGHUP;
      break;
    case Way::kQuit:
      // What Ctrl-\ sends (to the program alone: the wrapper's shells
      // would end too).  It ends the program as SIGTERM does: no core dump.
      kill(pid, SIGQUIT);
      expected = 128 + SIGTERM;
      break;
    case Way::kCtrlC:
      tmux.SendKeys("C-c");
      expected = 255;
      break;
    case Way::kTermWithOutputStopped:
      tmux.SendKeys("C-s");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(pid, SIGTERM);
      expected = 128 + SIGTERM;
      break;
  }
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForFile(dir / "rc.txt", 20000)) << "the program did not end";
  if (c.way == Way::kTermWithOutputStopped) {
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2))
        << "a stopped terminal kept the signal from ending the program";
  }
  ASSERT_TRUE(WaitForFile(dir / "stty.txt", 20000)) << "the shell did not go on";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  EXPECT_EQ(std::atoi(ReadFile(dir / "rc.txt").c_str()), expected);
  std::string stty = SttyWords(dir.path());
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_NE(stty.find(" icanon "), std::string::npos) << stty;
  EXPECT_NE(stty.find(" isig "), std::string::npos) << stty;
  EXPECT_EQ(ReadFile(dir / "stty.txt"), ReadFile(dir / "stty.before"));
  EXPECT_EQ(tmux.Query("#{cursor_flag}"), "1\n") << "cursor left hidden";
  EXPECT_EQ(tmux.Query("#{mouse_any_flag}"), "0\n") << "mouse reporting left on";
  EXPECT_EQ(tmux.Query("#{mouse_sgr_flag}"), "0\n") << "SGR mouse encoding left on";
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
  EXPECT_FALSE(FileExists(dir / "core")) << "a core dump";
  if (c.way == Way::kCtrlC) {
    // Where the cursor was; the line for the prompt may have scrolled it up.
    EXPECT_TRUE(tmux.WaitForLine("^C", 2000));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Robustness, Signals,
    ::testing::Values(Case{Phase::kLongRun, Way::kTerm, "TermDuringRun"},
                      Case{Phase::kLongRun, Way::kHangUp, "HangUpDuringRun"},
                      Case{Phase::kLongRun, Way::kQuit, "QuitDuringRun"},
                      Case{Phase::kLongRun, Way::kCtrlC, "CtrlCDuringRun"},
                      Case{Phase::kLongRun, Way::kTermWithOutputStopped, "TermWithOutputStoppedDuringRun"},
                      Case{Phase::kDialog, Way::kTerm, "TermInDialog"},
                      Case{Phase::kDialog, Way::kHangUp, "HangUpInDialog"},
                      Case{Phase::kDialog, Way::kQuit, "QuitInDialog"},
                      Case{Phase::kDialog, Way::kCtrlC, "CtrlCInDialog"},
                      Case{Phase::kDialog, Way::kTermWithOutputStopped, "TermWithOutputStoppedInDialog"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Two runs at once, each spilling into a scratch file of its own in its
// own directory.
TEST(ConcurrentRuns, KeepToTheirOwnDirectories) {
  constexpr int kUnits = 4 * 1024 * 1024;
  TempDir dirs[2];
  std::string expected = std::string(40000, 'a') + "xy\n";
  {
    std::string units;
    for (int i = 0; i < kUnits; ++i) units += "axyc\n";
    expected += units;
  }
  for (TempDir& dir : dirs) {
    WriteSpillingInput(dir / "in.txt", kUnits);
    WriteFile(dir / "rules.tev", RulesOf({"/Q'0A//", "/b/xy/"}));
  }
  RunResult results[2];
  std::thread runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i] = std::thread([&, i] {
      results[i] = test::Run(TestHostPath(), {"in.txt", "out.txt", "rules.tev"}, dirs[i].path());
    });
  }
  for (std::thread& run : runs) run.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i].exitCode, 0);
    EXPECT_TRUE(ReadFile(dirs[i] / "out.txt") == expected) << "run " << i;
    EXPECT_TRUE(NoTemporaryFiles(dirs[i].path()));
  }
}

}  // namespace
}  // namespace tev::test
