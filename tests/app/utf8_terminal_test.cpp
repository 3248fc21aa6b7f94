// UTF-8 runs as a reader meets them on a real 80 by 25 terminal under a
// UTF-8 locale: the question's rows, message lines, warnings and list
// errors show the characters themselves; standard output gets the list's
// own bytes.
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

std::string Trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

struct DialogCase {
  const char* name;
  std::string options;  // before the file names
  std::string input;
  std::string list;     // UTF-8, LF line ends
  // The rows of the first question: the context and the question.
  std::string contextRow;
  std::string questionRow;
  std::vector<std::string> keys;  // "=text" literal, else tmux key names
  int exitCode;
  std::string output;  // when the run ends with 0
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class Utf8DialogTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(Utf8DialogTest, ShowsTheCharactersAndTakesTheAnswers) {
  const DialogCase& c = GetParam();
  TempDir dir;
  const std::string program = dir.CopyProgram();
  WriteFile(dir / "in.txt", c.input);
  WriteFile(dir / "rules.tev", c.list);
  Tmux tmux("sh -c '" + program + " /UP=0 " + c.options + " in.txt out.txt rules.tev; echo $? >status'",
            dir.path());
  ASSERT_TRUE(tmux.WaitFor("- никогда")) << "no question shown";
  const std::vector<std::string> rows = tmux.Screen();
  EXPECT_EQ(Trimmed(rows[1]), c.contextRow);
  EXPECT_EQ(Trimmed(rows[2]), c.questionRow);
  for (const std::string& key : c.keys) {
    if (key[0] == '=') {
      tmux.SendLiteral(key.substr(1));
    } else {
      tmux.SendKeys(key);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(ExitStatus(dir / "status"), c.exitCode);
  if (c.exitCode == 0) {
    EXPECT_EQ(ReadFile(dir / "out.txt"), c.output);
  }
}

// A row of the question's upper box: the frame, the text from column 2,
// blanks up to column 78, the frame in column 79.
std::string Boxed(const std::string& text, std::size_t characters) {
  return "║" + text + std::string(77 - characters, ' ') + "║";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Utf8DialogTest,
    ::testing::Values(
        // "н" is on the Y key, "т" on the N key of a Russian keyboard.
        DialogCase{"CyrillicQuotesAndTheRussianKeys", "",
                   "Ёлка и ёж, ещё раз.\n", "/ё/е/{?Заменить «ё»?}\n",
                   Boxed("Ёлка и ёж, ещё раз.◙", 20), Boxed("Заменить «ё»?", 13),
                   {"=н", "Enter", "=т", "Enter"}, 0, "Ёлка и еж, ещё раз.\n"},
        // A combining stress mark and the dash each take a cell of their own.
        DialogCase{"StressMarkAndDash", "",
                   "«За́мок» — это „замо́к“.\n", "/замо/ЗАМО/{?N Ударение — где?}\n",
                   Boxed("«За´мок» — это „замо´к“.◙", 25), Boxed(" Ударение — где?", 16),
                   {"Escape"}, 1, ""},
        // A wide character and a bad byte: one substitute cell each.
        DialogCase{"WideCharacterAndBadByte", "/E=UTF8",
                   "中 x\xff y\n", "/x/X/{?Менять?}\n",
                   Boxed("� x� y◙", 7), Boxed("Менять?", 7), {"=y", "Enter"}, 0,
                   "中 X\xff y\n"},
        // 35 characters before the position, 40 after: cut between letters.
        DialogCase{"CutBetweenCharacters", "",
                   "абвгдеёжзийклмнопрстуфхцчшщъыьэюяабвгдеёжзий X абвгдеёжзийклмнопрстуфхцчшщъыьэюяабвгдеёж\n",
                   "/X/Y/{?Менять?}\n",
                   Boxed("клмнопрстуфхцчшщъыьэюяабвгдеёжзий X "
                         "абвгдеёжзийклмнопрстуфхцчшщъыьэюяабвгде", 75),
                   Boxed("Менять?", 7), {"Escape"}, 1, ""}),
    [](const ::testing::TestParamInfo<DialogCase>& c) { return std::string(c.param.name); });

TEST(Utf8Terminal, MessageLinesWarningsAndFileNamesShowTheCharacters) {
  TempDir dir;
  const std::string program = dir.CopyProgram();
  WriteFile(dir / "текст.txt", "a\nb\nитти «вон»\n");
  WriteFile(dir / "правила.tev", "/итти/идти/{!итти -> идти — «исправлено»}\n");
  {
    Tmux tmux("sh -c '" + program + " текст.txt out.txt правила.tev; echo $? >status1'",
              dir.path());
    EXPECT_EQ(ExitStatus(dir / "status1"), 0);
    EXPECT_TRUE(tmux.WaitFor("3:итти -> идти — «исправлено»", 2000));
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\nb\nидти «вон»\n");
  }
  {
    // A CP866 list on a UTF-8 text: the run is CP866, and says so.
    WriteFile(dir / "cp866.tev", Cp("/итти/идти/\r\n"));
    Tmux tmux("sh -c '" + program + " текст.txt out.txt cp866.tev; echo $? >status2'",
              dir.path());
    EXPECT_EQ(ExitStatus(dir / "status2"), 0);
    EXPECT_TRUE(
        tmux.WaitFor("Файл в UTF-8, а выполнение в CP866 (ключ /E=UTF8): текст.txt", 2000));
  }
  {
    Tmux tmux("sh -c '" + program + " вход.txt out.txt правила.tev; echo $? >status3'",
              dir.path());
    EXPECT_EQ(ExitStatus(dir / "status3"), 1);
    EXPECT_TRUE(tmux.WaitFor("Не открывается файл вход.txt", 2000));
  }
  {
    // The column of a list error counts characters: "y" is the 8th.
    WriteFile(dir / "ошибка.tev", "/ё/е/{|y<5}\n");
    Tmux tmux("sh -c '" + program + " текст.txt out.txt ошибка.tev; echo $? >status4'",
              dir.path());
    EXPECT_EQ(ExitStatus(dir / "status4"), 4);
    EXPECT_TRUE(tmux.WaitFor("ошибка.tev стр.1 кол.8 -", 2000));
  }
}

TEST(Utf8Terminal, MessageLinesOnStandardOutputAreTheListsBytes) {
  TempDir dir;
  WriteFile(dir / "in.txt", "итти\n");
  WriteFile(dir / "rules.tev", "/итти/идти/{!«итти»}\n");
  for (const char* locale : {"C", "C.UTF-8"}) {
    const std::string out = Shell("cd " + dir.path() + " && LC_ALL=" + locale + " setsid " +
                                  ProgramPath() + " in.txt out.txt rules.tev </dev/null");
    EXPECT_EQ(out, "1:«итти»\r\n") << locale;
  }
}

}  // namespace
}  // namespace tev::test
