// Runs on a real 80x25 terminal: the answers of the confirmation dialog and
// their change log; the output written so far on disk while the dialog
// waits; Esc stopping a long run while other keys are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_support.h"

namespace tev::test {
namespace {

constexpr int kUnits = 50 * 1024 * 1024;  // "abc\n" units: 200 MB of input
const std::string kUnitOut = "axyc\n";     // a unit after the rule b -> xy

void WriteLongInput(const std::string& path, int units = kUnits) {
  std::string block;
  for (int i = 0; i < 65536; ++i) block += "abc\n";
  std::ofstream out(path, std::ios::binary);
  for (int written = 0; written < units; written += 65536) out << block;
}

// True when the file holds a prefix of the full result.
bool IsPrefixOfResult(const std::string& path, long long& size) {
  std::ifstream in(path, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  size = 0;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i, ++size) {
      if (chunk[static_cast<std::size_t>(i)] != kUnitOut[static_cast<std::size_t>(size % 5)]) {
        return false;
      }
    }
  }
  return true;
}

// The command line of a run under a shell that writes the program's exit
// status into the file rc: tmux alone may miss the end of its pane's
// process and then never report a status.
std::string RunWithStatus(const std::string& arguments,
                          const std::string& program = ProgramPath()) {
  return "sh -c '" + program + " " + arguments + "; echo $? >rc'";
}

// Waits for the status the shell wrote; -1 after timeoutMs.
int ExitStatus(const TempDir& dir, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    std::string status = ReadFile(dir / "rc");
    if (!status.empty() && status.back() == '\n') return std::atoi(status.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  } while (std::chrono::steady_clock::now() < deadline);
  return -1;
}

int BottomRowNumber(const Tmux& tmux) { return std::atoi(tmux.Screen()[24].c_str()); }

// Esc stops a long run of program (with its options) over the list rules,
// on an input of the given units.
void ExpectEscStopsALongRun(const std::string& program, const std::vector<std::string>& rules,
                            int units = kUnits) {
  TempDir dir;
  WriteLongInput(dir / "in.txt", units);
  WriteFile(dir / "rules.tev", ListOf(rules));
  Tmux tmux(RunWithStatus("in.txt out.txt rules.tev", program), dir.path());

  // The progress line appears and then moves on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (BottomRowNumber(tmux) <= 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(BottomRowNumber(tmux), 1) << "no progress shown";

  // Another key is consumed and the run goes on.
  tmux.SendKeys("x");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_FALSE(FileExists(dir / "rc")) << "the run ended too early";

  tmux.SendKeys("Escape");
  EXPECT_EQ(ExitStatus(dir, 20000), 1);
  EXPECT_TRUE(tmux.WaitFor("Выполнение прервано", 2000));

  long long size = 0;
  EXPECT_TRUE(IsPrefixOfResult(dir / "out.txt", size));
  EXPECT_GT(size, 0);
  EXPECT_LT(size, 5LL * units);
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"in.txt", "out.txt", "rc", "rules.tev"}));
}

// Every attempt at an a walks three lines deep before it fails, so the run
// lasts several seconds: in order (a rule that asks keeps the list out of
// the parallel run; its text never comes), and in the parallel run with one worker (on
// twice the input, as it runs about twice as fast).
TEST(EngineInterrupt, EscStopsALongRunOnTheTerminal) {
  const std::vector<std::string> rules = {"/b/xy/", "/abc'0Aabc'0Aabc'0AQ/Z/"};
  {
    SCOPED_TRACE("in order");
    std::vector<std::string> ordinary = rules;
    ordinary.push_back("/QQ/q/{?never}");
    ExpectEscStopsALongRun(ProgramPath(), ordinary);
  }
  {
    SCOPED_TRACE("in parallel");
    ExpectEscStopsALongRun(TestHostPath() + " --parallel=1,65536,256", rules, 2 * kUnits);
  }
}

// Waits until the dialog for the match on the given line is open.
bool WaitForQuestion(const Tmux& tmux, int line, const std::string& question) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::vector<std::string> rows = tmux.Screen();
    bool asked = false;
    for (const std::string& row : rows) asked = asked || row.find(question) != std::string::npos;
    if (asked && rows[24] == std::to_string(line)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST(EngineTerminal, AnswersChangeKeepAlwaysAndNever) {
  TempDir dir;
  // One match per line, so the progress line tells the questions apart.
  WriteFile(dir / "in.txt", "b\nb\nb\nb\nc\nc\nc\n");
  WriteFile(dir / "rules.tev", ListOf({"/b/B/{?Y Заменить b?}", "/c/C/{?N Заменить c?}"}));
  Tmux tmux(RunWithStatus("in.txt out.txt rules.tev"), dir.path());

  struct Answer {
    int line;
    const char* question;
    const char* keys;  // tmux key names
  };
  const Answer answers[] = {
      {1, "Заменить b?", "Enter"},    // Y preselected: change
      {2, "Заменить b?", "n Enter"},  // don't change
      {3, "Заменить b?", "+ Enter"},  // always: the b on line 4 is replaced silently
      {5, "Заменить c?", "Enter"},    // N preselected: don't change
      {6, "Заменить c?", "- Enter"},  // never: the c on line 7 stays
  };
  for (const Answer& answer : answers) {
    ASSERT_TRUE(WaitForQuestion(tmux, answer.line, answer.question)) << "line " << answer.line;
    tmux.SendKeys(answer.keys);
  }
  ASSERT_EQ(ExitStatus(dir, 10000), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "B\nb\nB\nB\nc\nc\nc\n");

  // The change log of the two confirmed changes: line number, a blank and
  // the question (which begins with a blank of its own), then the context
  // with line feeds shown as their PC glyph; below them the last line number.
  std::vector<std::string> rows = tmux.Screen();
  auto first = std::find(rows.begin(), rows.end(), "1  Заменить b?");
  ASSERT_GE(std::distance(first, rows.end()), 5) << "no change log";
  EXPECT_EQ(first[1], "b◙b◙b◙b◙c◙c◙c◙");
  EXPECT_EQ(first[2], "3  Заменить b?");
  EXPECT_EQ(first[3], "B◙b◙b◙b◙c◙c◙c◙");
  EXPECT_EQ(first[4], "8");
}

// While the dialog waits, the output file holds every block written out
// before the match, and nothing after it.
TEST(EngineTerminal, OutputSoFarIsOnDiskWhileTheDialogWaits) {
  constexpr std::size_t kBlock = 16384;
  constexpr std::size_t kMatchAt = 40 * kBlock + 1000;
  std::string input;
  while (input.size() < 41 * kBlock) input += std::string(63, 'a') + "\n";
  input[kMatchAt] = 'b';
  TempDir dir;
  WriteFile(dir / "in.txt", input);
  WriteFile(dir / "rules.tev", ListOf({"/b/B/{?Y Заменить b?}"}));
  Tmux tmux(RunWithStatus("in.txt out.txt rules.tev"), dir.path());

  const auto line = 1 + std::count(input.begin(), input.begin() + kMatchAt, '\n');
  ASSERT_TRUE(WaitForQuestion(tmux, static_cast<int>(line), "Заменить b?"));
  EXPECT_TRUE(ReadFile(dir / "out.txt") == input.substr(0, 40 * kBlock));
  tmux.SendKeys("Enter");
  ASSERT_EQ(ExitStatus(dir, 10000), 0);
  input[kMatchAt] = 'B';
  EXPECT_TRUE(ReadFile(dir / "out.txt") == input);
}

}  // namespace
}  // namespace tev::test
