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
};

// A list with one search text of 10 MB loads under these limits (but for
// the lowest, where the trie runs out) and the next step, building the
// search, does not: every such failure ends with exit code 203 and its
// message, never an abort.
TEST(Endings, MemoryRunningOutEndsWith203) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime cannot start under an address-space limit";
#endif
  TempDir dir;
  WriteFile(dir / "in.txt", "abc\n");
  WriteFile(dir / "big.tev", "/" + std::string(10 << 20, 'a') + "/x/\r\n");
  const MemoryCase cases[] = {
      {"while the list loads", 150},
      {"after the list loaded", 300},
      {"with more room", 550},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -f " + dir / "rc.txt " + dir / "stty.txt");
    Tmux tmux(UnderBash("prlimit --as=" + std::to_string(c.megabytes << 20) + " " + ProgramPath() +
                        " in.txt out.txt big.tev"),
              dir.path());
    ASSERT_TRUE(WaitForFile(dir / "stty.txt", 30000)) << "the program did not end";
    EXPECT_EQ(ReadFile(dir / "rc.txt"), "203\n");
    EXPECT_TRUE(AnyRowHas(tmux, "Не хватает памяти для списка замен"));
    ExpectTerminalRestored(tmux, dir.path());
    EXPECT_TRUE(NoTemporaryFiles(dir.path()));
  }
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
