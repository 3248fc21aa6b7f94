// The confirmation question on a real 80 by 25 terminal, answered by keys,
// hot keys and a mouse click, through a whole run of the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace tev::test {
namespace {

struct TerminalCase {
  const char* name;
  char mode;                       // the rule's confirmation letter
  std::string input;               // the input file
  std::vector<std::string> keys;   // tmux key names, "=text" literal, "!bytes" raw
  int exitCode;
  std::string output;              // the output file when the run ends normally
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class ConfirmTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ConfirmTerminalTest, AnswersTheQuestion) {
  const TerminalCase& c = GetParam();
  TempDir dir;
  const std::string program = dir.CopyProgram();
  WriteFile(dir / "in.txt", c.input);
  WriteFile(dir / "rules.tev", Cp(std::string("/a/b/{?") + c.mode + "Заменить?}\r\n"));
  Tmux tmux("sh -c '" + program + " in.txt out.txt rules.tev; echo $? >status'", dir.path());
  ASSERT_TRUE(tmux.WaitFor("Заменить?")) << "no question shown";
  ASSERT_TRUE(tmux.WaitFor("- никогда"));

  for (const std::string& key : c.keys) {
    if (key[0] == '=') {
      tmux.SendLiteral(key.substr(1));
    } else if (key[0] == '!') {
      tmux.SendRaw(key.substr(1));
    } else {
      tmux.SendKeys(key);
    }
  }
  EXPECT_EQ(ExitStatus(dir / "status"), c.exitCode);
  if (c.exitCode == 0) {
    EXPECT_EQ(ReadFile(dir / "out.txt"), c.output);
  } else {
    EXPECT_TRUE(tmux.WaitFor("Выполнение прервано", 2000));
  }
}

// With the top margin 0 the buttons stand on row 5; "Y менять" covers
// columns 12 to 19.  A press and release there, in SGR mouse encoding.
const std::string kClickOnYes = "!\x1b[<0;13;5M\x1b[<0;13;5m";

// One match answers one question; "+" and "-" also settle the later matches,
// which are then not asked about.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmTerminalTest,
    ::testing::Values(TerminalCase{"RightEnter", 'Y', "xay\n", {"Right", "Enter"}, 0, "xay\n"},
                      TerminalCase{"HotKeyEnter", 'N', "xay\n", {"=y", "Enter"}, 0, "xby\n"},
                      TerminalCase{"Always", 'N', "a a a\n", {"=+", "Enter"}, 0, "b b b\n"},
                      TerminalCase{"Never", 'Y', "a a a\n", {"=-", "Enter"}, 0, "a a a\n"},
                      TerminalCase{"Click", 'N', "xay\n", {kClickOnYes}, 0, "xby\n"},
                      TerminalCase{"Esc", 'Y', "xay\n", {"Escape"}, 1, ""}),
    [](const ::testing::TestParamInfo<TerminalCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace tev::test
