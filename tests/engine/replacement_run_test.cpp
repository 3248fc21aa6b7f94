// End-to-end runs of the replacement engine: longest match, conditions,
// offsets, messages and the ways a run ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine_support.h"

namespace tev::test {
namespace {

struct RunCase {
  const char* name;
  std::vector<std::string> rules;  // list lines, UTF-8
  std::string input;               // CP866 bytes
  std::string output;              // expected output file
  std::string messages = "";       // expected standard output
  std::vector<std::string> options = {};
};

const RunCase kRunCases[] = {
    {"NoRuleStartsAnywhere", {"/xyz/Q/"}, "abc\r\nab\x80\xff\n", "abc\r\nab\x80\xff\n"},
    {"LongestMatchBacksOffToShorter", {"/ab/1/", "/abcd/2/"}, "abcx", "1cx"},
    {"FailedAttemptRescansFromSecondChar", {"/aab/X/"}, "aaab", "aX"},
    {"InputEndsInsideLongerSearch", {"/ab/1/", "/abcde/2/"}, "ab abcd", "1 1cd"},
    {"InputEndsInsideSearchWithoutMatch", {"/xyz/3/"}, "xyz xy", "3 xy"},
    {"OneCharacterRuleAtTheVeryEnd", {"/z/Z/"}, "abz", "abZ"},
    {"ConditionFirstColumn", {"/a/X/{|x=2}"}, "aa\naba", "Xa\nXba"},
    {"ConditionOnLineFeed", {"/x/Y/{|x<2}", "/'0A/#/{|x<2}"}, "xx\nx", "xx#x"},
    {"ConditionNotEqualAndGreater", {"/b/B/{|x#3}", "/c/C/{|x>3}"}, "bbb\nccc", "BbB\nccC"},
    {"EmptyReplacementDeletes", {"/del//"}, "adelbdel", "ab"},
    {"DeclinedLongestDoesNotFallBack", {"/ab/1/", "/abc/2/{|x=5}"}, "abcd", "abcd"},
    {"EmptyLineRunsCollapse", {"/'0D'0A'0D'0A/'0D'0A/-2"}, "a\r\n\r\n\r\n\r\nb\r\n\r\n",
     "a\r\nb\r\n"},
    {"HyphenRunsCollapse", {"/--/-/[0"}, "a----b--c-d--", "a-b-c-d-"},
    {"PositiveOffsetSkipsScanning", {"/a/A/1"}, "aaaa", "AaAa"},
    {"NegativeOffsetRescansReplacementEnd", {"/ab/xa/-1"}, "abb", "xxa"},
    {"CyrillicRule", {"/кот/кошка/"}, Cp("кот и котёл"), Cp("кошка и кошкаёл")},
    {"MessagesWithOutputLineNumbers",
     {"/a/b/{!hit}", "/x/'0A/{!замена}"},
     "a\nxa",
     "b\n\nb",
     "1:hit\r\n" + Cp("3:замена") + "\r\n3:hit\r\n"},
    {"MessagesAlsoUnderOptionN", {"/a/b/{!hit}"}, "a\na", "b\nb", "1:hit\r\n2:hit\r\n", {"/N"}},
    {"MessageLineCountsCharactersCopiedByMove", {"/a/A/2{!m}"}, "a\n\nb", "A\n\nb", "3:m\r\n"},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ReplacementRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(ReplacementRunTest, ProducesOutputAndMessages) {
  const RunCase& c = GetParam();
  EngineRun run;
  RunResult result = run.Start(ListOf(c.rules), c.input, c.options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(run.Output(), c.output);
  EXPECT_EQ(result.out, c.messages);
  EXPECT_FALSE(run.TemporaryFilesLeft());
  if (c.options.empty()) {
    // The last progress line: the number of the output's last line.
    auto lines = 1 + std::count(c.output.begin(), c.output.end(), '\n');
    ASSERT_EQ(result.Rows().size(), 25u) << result.err;
    EXPECT_EQ(result.Rows()[24], std::to_string(lines));
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, ReplacementRunTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& param) { return std::string(param.param.name); });

// Runs that end early: exit code 1, the reason on screen row 24.
TEST(ReplacementRunEnds, MissingOrEmptyInputCannotBeOpened) {
  EngineRun run;
  WriteFile(run.dir / "rules.tev", ListOf({"/a/b/"}));
  RunResult missing = tev::test::Run(TestHostPath(), {"none.txt", "out.txt", "rules.tev"}, run.dir.path());
  EXPECT_EQ(missing.exitCode, 1);
  ASSERT_EQ(missing.Rows().size(), 25u) << missing.err;
  EXPECT_EQ(missing.Rows()[23], "Не открывается файл none.txt");

  RunResult empty = run.Start(ListOf({"/a/b/"}), "");
  EXPECT_EQ(empty.exitCode, 1);
  ASSERT_EQ(empty.Rows().size(), 25u) << empty.err;
  EXPECT_EQ(empty.Rows()[23], "Не открывается файл in.txt");
}

TEST(ReplacementRunEnds, OffsetPastTheEndIsFatal) {
  EngineRun run;
  RunResult result = run.Start(ListOf({"/a/A/5"}), "xab");
  EXPECT_EQ(result.exitCode, 1);
  ASSERT_EQ(result.Rows().size(), 25u) << result.err;
  EXPECT_EQ(result.Rows()[23], "Маркер вышел за пределы файла");
  EXPECT_FALSE(run.TemporaryFilesLeft());
}

// Without a terminal the question is answered with Esc: the run is
// cancelled with the output cut at the match.
TEST(ReplacementRunEnds, QuestionWithoutTerminalCancelsTheRun) {
  EngineRun run;
  RunResult result = run.Start(ListOf({"/a/A/", "/q/Q/{?Y Заменить?}"}), "xaq\nyy q");
  EXPECT_EQ(result.exitCode, 1);
  ASSERT_EQ(result.Rows().size(), 25u) << result.err;
  EXPECT_EQ(result.Rows()[23], "Выполнение прервано");
  EXPECT_EQ(run.Output(), "xAq");
  EXPECT_FALSE(run.TemporaryFilesLeft());
}

// A declined match longer than a push-back block comes back whole: only its
// first character stays, the rest is scanned again.
TEST(ReplacementRunLongMatch, DeclinedMatchIsScannedAgain) {
  const std::string run(20000, 'a');
  EngineRun declined;
  RunResult result = declined.Start(ListOf({"/c" + run + "b/X/{|x=5}", "/a/A/"}), "c" + run + "b");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(declined.Output() == "c" + std::string(20000, 'A') + "b");
  EXPECT_FALSE(declined.TemporaryFilesLeft());
}

}  // namespace
}  // namespace tev::test
