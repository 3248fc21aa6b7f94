// Endings that used to crash: memory running out after the lists loaded
// (an address-space limit) and a standard output whose reader has gone.
// Each runs on a real terminal (tmux, 80 by 25, under bash) and checks the
// exit code, the message, the output file and that the terminal is
// restored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robust_support.h"

namespace tev::test {
namespace {

// The command under bash, then its exit status (the first command of a
// pipeline) in rc.txt and the terminal's modes in stty.txt.
std::string UnderBash(const std::string& command) {
  return "bash -c '" + command +
         "; echo ${PIPESTATUS[0]} > rc.txt; stty -a > stty.tmp; mv stty.tmp stty.txt; "
         "exec sleep 600'";
}

bool AnyRowHas(const Tmux& tmux, const std::string& text) {
  for (const std::string& row : tmux.Screen()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

struct MemoryCase {
  const char* name;
  long long megabytes;  // the address-space limit
  const char* list;
};

// A list with one search text of 10 MB loads under the higher limits (at
// 100 MB the trie runs out) and the next step, building the search, does
// not (the trie holds 126 MB, the search's table as much again); under the lowest not even the timer's thread can be started: every
// such failure ends with exit code 203 and its message, never an abort.
TEST(Endings, MemoryRunningOutEndsWith203) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime cannot start under an address-space limit";
#endif
  TempDir dir;
  WriteFile(dir / "in.txt", "abc\n");
  WriteFile(dir / "big.tev", "/" + std::string(10 << 20, 'a') + "/x/\r\n");
  WriteFile(dir / "small.tev", "/a/b/\r\n");
  const MemoryCase cases[] = {
      {"no thread can be started", 12, "small.tev"},
      {"while the list loads", 100, "big.tev"},
      {"after the list loaded", 180, "big.tev"},
      {"with more room", 240, "big.tev"},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -f " + dir / "rc.txt " + dir / "stty.txt");
    Tmux tmux(UnderBash("prlimit --as=" + std::to_string(c.megabytes << 20) + " " + ProgramPath() +
                        " in.txt out.txt " + c.list),
              dir.path());
    ASSERT_TRUE(WaitForFile(dir / "stty.txt", 30000)) << "the program did not end";
    EXPECT_EQ(ReadFile(dir / "rc.txt"), "203\n");
    EXPECT_TRUE(AnyRowHas(tmux, "Не хватает памяти для списка замен"));
    ExpectTerminalRestored(tmux, dir.path());
    EXPECT_TRUE(NoTemporaryFiles(dir.path()));
  }
}

// Code with a way out of its own keeps it: when the parallel run's
// stretches find no memory (four workers on stretches of 1 MiB under a
// limit of 22 MB), the ordinary run does it all, exit code 0.
TEST(Endings, TheParallelRunWithoutMemoryLeavesTheRunToTheOrdinaryScan) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime cannot start under an address-space limit";
#endif
  TempDir dir;
  std::string input;
  for (int i = 0; i < 250000; ++i) input += "abcabc xyz\r\n";
  WriteFile(dir / "in.txt", input);
  WriteFile(dir / "rules.tev", RulesOf({"/a/b/"}));
  RunResult result = test::Run("/usr/bin/prlimit",
                         {"--as=" + std::to_string(22 << 20), TestHostPath(),
                          "--parallel=4,1048576,256", "in.txt", "out.txt", "rules.tev"},
                         dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::string expected;
  for (int i = 0; i < 250000; ++i) expected += "bbcbbc xyz\r\n";
  EXPECT_TRUE(ReadFile(dir / "out.txt") == expected);
}

// Message lines never land in the output file: not when standard output
// is closed (the output would take its descriptor), and not when standard
// output is the output file itself (they go to standard error then).
TEST(Endings, MessageLinesNeverLandInTheOutput) {
  TempDir dir;
  std::string input;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    input += i % 10 == 0 ? "line q\n" : "line\n";
    expected += i % 10 == 0 ? "line Q\n" : "line\n";
  }
  WriteFile(dir / "in.txt", input);
  WriteFile(dir / "rules.tev", RulesOf({"/q/Q/{!hi}"}));
  const std::string run = "cd " + dir.path() + " && LC_ALL=C " + TestHostPath() +
                          " in.txt out.txt rules.tev";
  int status = -1;
  Shell(run + " <&- >&- 2>&-", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ReadFile(dir / "out.txt") == expected) << "standard output closed";
  Shell(run + " > out.txt 2> err.txt", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ReadFile(dir / "out.txt") == expected) << "standard output is the output";
  EXPECT_NE(ReadFile(dir / "err.txt").find("1:hi\r\n11:hi\r\n"), std::string::npos);
}

struct PipeCase {
  const char* name;
  int lines;              // input lines, each with one message
  const char* consumer;   // what reads the standard output
};

// Message lines into a pipe whose reader has gone: they stop, the run
// completes its output file with exit code 0, and the terminal is restored.
TEST(Endings, AReaderThatLeavesStopsOnlyTheMessages) {
  const PipeCase cases[] = {
      {"many messages, the reader leaves after one byte", 200000, "head -c 1 >/dev/null"},
      {"one message, the reader never reads", 1, "true"},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string input;
    for (int i = 0; i < c.lines; ++i) input += "line b\n";
    WriteFile(dir / "in.txt", input);
    WriteFile(dir / "rules.tev", RulesOf({"/b/B/{!замена}"}));
    // The consumer that never reads must be gone before tev writes.
    std::string command = ProgramPath() + " in.txt out.txt rules.tev | " + c.consumer;
    if (c.lines == 1) command = "(sleep 0.3; " + ProgramPath() + " in.txt out.txt rules.tev) | true";
    Tmux tmux(UnderBash(command), dir.path());
    ASSERT_TRUE(WaitForFile(dir / "stty.txt", 30000)) << "the program did not end";
    EXPECT_EQ(ReadFile(dir / "rc.txt"), "0\n");
    std::string expected;
    for (int i = 0; i < c.lines; ++i) expected += "line B\n";
    EXPECT_TRUE(ReadFile(dir / "out.txt") == expected) << "the output file is not complete";
    ExpectTerminalRestored(tmux, dir.path());
  }
}

}  // namespace
}  // namespace tev::test
