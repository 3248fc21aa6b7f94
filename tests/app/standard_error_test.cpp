// The messages a run ends with, where no terminal shows the screen: each
// goes to standard error as a line in the locale's codeset (UTF-8 under
// the C locale too), unless option N turns screen messages off.  With a
// terminal standard error stays empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace tev::test {
namespace {

struct EndingCase {
  const char* name;
  std::vector<std::string> args;  // the test host's when heap is set
  int exitCode;
  std::string err;  // UTF-8
  const char* heap = nullptr;
};

TEST(StandardErrorTest, EndingMessagesWithoutATerminal) {
  TempDir dir;
  WriteFile(dir / "in.txt", "abc\n");
  WriteFile(dir / "good.tev", "/a/b/\r\n");
  WriteFile(dir / "bad.tev", "/a/b/{|x= 5}\r\n");
  // Without a terminal the question is answered with Esc.
  WriteFile(dir / "ask.tev", Cp("/a/b/{?Заменить?}\r\n"));
  WriteFile(dir / "big.tev", "/" + std::string(20000, 's') + "/x/\r\n");
  const EndingCase cases[] = {
      {"no arguments", {}, 2,
       "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]\n"},
      {"a missing input", {"missing.txt", "out.txt", "good"}, 1,
       "Не открывается файл missing.txt\n"},
      {"a UTF-8 file name", {"вход.txt", "out.txt", "good"}, 1, "Не открывается файл вход.txt\n"},
      {"a list error", {"in.txt", "out.txt", "bad"}, 4,
       "bad.tev стр.1 кол.10 -\n   ошибка условия\n"},
      {"an aborted run", {"in.txt", "out.txt", "ask"}, 1, "Выполнение прервано\n"},
      // The trie outgrows the heap; the heap has no room for the dialog.
      {"out of memory", {"in.txt", "out.txt", "big"}, 203, "Не хватает памяти для списка замен\n",
       "--heap=4000"},
      {"the fatal box", {"in.txt", "out.txt", "good"}, 0, "Не хватает памяти\n", "--heap=500"},
  };
  const std::vector<std::vector<std::string>> locales = {{}, {"LC_ALL=C.UTF-8"}};
  for (const EndingCase& c : cases) {
    for (const std::vector<std::string>& locale : locales) {
      for (bool quiet : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (locale.empty() ? ", LC_ALL=C" : ", " + locale[0]) +
                     (quiet ? ", /N" : ""));
        // Option N before the lists: they load when their names are met.
        std::vector<std::string> args = c.args;
        if (quiet) args.insert(args.begin(), "/N");
        if (c.heap != nullptr) args.insert(args.begin(), c.heap);
        RunResult result =
            test::Run(c.heap != nullptr ? TestHostPath() : ProgramPath(), args, dir.path(), "", locale);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.Messages(), quiet ? "" : c.err);
      }
    }
  }
}

TEST(StandardErrorTest, NothingWithATerminal) {
  TempDir dir;
  Tmux tmux(ProgramPath() + " 2> err.txt", dir.path());
  ASSERT_EQ(tmux.WaitExit(), 2);
  EXPECT_TRUE(tmux.WaitFor("Формат вызова: tev"));
  EXPECT_EQ(ReadFile(dir / "err.txt"), "");
}

}  // namespace
}  // namespace tev::test
