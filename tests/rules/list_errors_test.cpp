// List errors end to end: the program loads the lists named on its command
// line and ends with exit code 4 and the two message rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace tev {
namespace {

using test::Cp;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

// The tests here write list files into a temporary directory, run the test host on them and
// compare its exit code and screen rows with what a bad list must produce. RunWithLists prepares
// and starts the run, and ExpectListError checks the layout of an ordinary list error. Failures
// that end with another exit code check the result themselves.
struct ListFile {
  std::string name;   // without ".tev": the program appends it
  std::string bytes;  // CP866
};

// Lists go on the command line in vector order, which decides whose rule counts as the second one
// in a duplicate. The input "in" is not created here, so a list error has to show without it.
RunResult RunWithLists(const TempDir& dir, const std::vector<ListFile>& lists,
                       const std::vector<std::string>& extraArgs = {}) {
  std::vector<std::string> args = extraArgs;
  args.push_back("in");
  args.push_back("out");
  for (const ListFile& list : lists) {
    WriteFile(dir / (list.name + ".tev"), list.bytes);
    args.push_back(list.name);
  }
  return test::Run(test::TestHostPath(), args, dir.path());
}

// The message fills rows 23 and 24 of the screen (indexes 22 and 23), with a blank row on either
// side.
void ExpectListError(const RunResult& result, const std::string& row23,
                     const std::string& row24) {
  EXPECT_EQ(result.exitCode, 4) << result.err;
  std::vector<std::string> rows = result.Rows();
  // Guards the indexing below; a failure leaves only this helper, and the calling test goes on.
  ASSERT_EQ(rows.size(), 25u) << result.err;
  EXPECT_EQ(rows[21], "");
  EXPECT_EQ(rows[22], row23);
  EXPECT_EQ(rows[23], row24);
  EXPECT_EQ(rows[24], "");
}

// Its last rule has no line end, yet the list loads, since a complete rule may close at the end of
// the file.
const std::string kDemo = Cp(
    "/кот/кошка/\r\n"
    "///  Примечание: эта строка пропускается\r\n"
    "/'0D'0A'0D'0A/'0D'0A/-2\r\n"
    "/--/-/[0\r\n"
    ";,;, ;]1 {?N Вставить пробел?}\r\n"
    "//\\абв\\2F/где/{|x>5}{!замена абв}\r\n"
    "/ё/е/");

// Columns count from 1 and point at the offending character: in "/a/b/{|x= 5}" the "=" is column
// 9, so the blank in the number's place is column 10.
TEST(ListErrorsTest, PositionErrorsNameLineAndColumn) {
  struct Case {
    std::string list;
    std::string row23;
    std::string row24;
  };
  std::string tenComments;
  for (int i = 0; i < 10; ++i) tenComments += "///\r\n";
  const std::vector<Case> cases = {
      // The replacement spans lines 11 and 12; the blank is column 5 of 12.
      {tenComments + "/a/b\r\n/{|x 5}\r\n", "rules.tev стр.12 кол.5 -", "   ошибка условия"},
      {"/a/b/{|x= 5}\r\n", "rules.tev стр.1 кол.10 -", "   ошибка условия"},
      {"/a/b/{|x>5)\r\n", "rules.tev стр.1 кол.11 -", "   ошибка условия"},
      {"///c\r\n\r\n/a/b/{|y>5}\r\n", "rules.tev стр.3 кол.8 -",
       "   ошибка переменной условия замены"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    TempDir dir;
    ExpectListError(RunWithLists(dir, {{"rules", c.list}}), c.row23, c.row24);
  }
}

// A list of zero bytes gives the same message as a missing one.
TEST(ListErrorsTest, ListThatCannotBeOpenedOrIsEmpty) {
  TempDir dir;
  ExpectListError(test::Run(test::TestHostPath(), {"in", "out", "missing"}, dir.path()),
                  "Ошибка открытия файла замен", "   missing.tev");
  ExpectListError(RunWithLists(dir, {{"empty", ""}}), "Ошибка открытия файла замен",
                  "   empty.tev");
}

// "/a/b/" is not among these because it is complete; "/a/b/\r" is, because its line end lacks the
// LF.
TEST(ListErrorsTest, ListEndingInsideARule) {
  // One for every state the end of the file can meet inside a rule.
  const std::vector<std::string> lists = {
      "/",          "//",           "/a",           "/a/b",      "/a/'",
      "/a/'4",      "/a/b/{?",      "/a/b/{?x",     "/a/b/{!x",     "/a/b/{",    "/a/b/{|",
      "/a/b/{|x",   "/a/b/\r",      "/a/b/\r\n/c/d/\r",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    TempDir dir;
    ExpectListError(RunWithLists(dir, {{"rules", list}}), "Ошибка в последней замене",
                    "   rules.tev");
  }
}

// Unlike "{|x", which is an ordinary list error, a list stopping right after the condition's
// number ends with exit code 1 and "err 1" in row 24.
TEST(ListErrorsTest, ListEndingAfterConditionNumberIsReadPastItsEnd) {
  TempDir dir;
  RunResult result = RunWithLists(dir, {{"rules", "/a/b/{|x>5"}});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  std::vector<std::string> rows = result.Rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23], "err 1");
}

TEST(ListErrorsTest, DuplicateSearchTextNamesTheSecondRule) {
  struct Case {
    std::vector<ListFile> lists;
    std::string label;
  };
  // Search texts are compared after decoding: three lines of "again" repeat the demo's
  // '0D'0A'0D'0A. A duplicate closed by the end of the file is labelled with its line but no list
  // name.
  const std::vector<Case> cases = {
      {{{"rules", "/a/b/\r\n/c/d/\r\n/a/e/\r\n"}}, "   rules.tev строка 3"},
      {{{"rules", "//'/x/\r\n//'/y/\r\n"}}, "   rules.tev строка 2"},
      {{{"demo", kDemo}, {"again", Cp("\r\n///\r\n/x/y/\r\n/кот/кошка/\r\n")}},
       "   again.tev строка 4"},
      // A search text over three lines ends its rule on the third.
      {{{"demo", kDemo}, {"again", "/\r\n\r\n/x/\r\n"}}, "   again.tev строка 3"},
      {{{"demo", kDemo}, {"again", Cp("\r\n\r\n\r\n\r\n\r\n//\\абв\\2F/q/\r\n")}},
       "   again.tev строка 6"},
      {{{"demo", kDemo}, {"again", Cp("/z/z/\r\n/ё/ж/")}}, "   строка 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ExpectListError(RunWithLists(dir, c.lists), "Аргумент замены встретился дважды:", c.label);
  }
}

// The 20000-character search text cannot fit under --heap=4000, and the exit code differs from a
// list error's 4.
TEST(ListErrorsTest, TrieOutgrowingTheHeapEndsWithExitCode203) {
  TempDir dir;
  std::string list = "/" + std::string(20000, 's') + "/x/\r\n";
  RunResult result = RunWithLists(dir, {{"rules", list}}, {"--heap=4000"});
  EXPECT_EQ(result.exitCode, 203) << result.err;
}

}  // namespace
}  // namespace tev
