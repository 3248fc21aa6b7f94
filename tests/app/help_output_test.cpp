// The help and the version on standard output: -h, --help and --version
// as whole arguments, /? alone when standard output is not a terminal; the
// bytes under the C locale and converted under a UTF-8 one, the exit codes,
// a program file without help, and a terminal left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "support/process.h"

namespace tev::test {
namespace {

// The help as the repository holds it (UTF-8), without its page breaks.
std::string HelpSource() {
  std::string text = ReadFile(SourceDir() + "/help/tev-help.txt");
  std::erase(text, '\f');
  return text;
}

const std::string kNoHelp = "Help пока не написан!";

TEST(HelpOutputTest, RequestsAnsweredOnStandardOutput) {
  TempDir dir;
  WriteFile(dir / "in.txt", "abc\n");
  WriteFile(dir / "rules.tev", "/a/b/\r\n");
  const std::string help = Cp(HelpSource());
  const std::string version = "tev 1.0.0\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, help},
      {{"-h"}, 0, help},
      {{"--version"}, 0, version},
      // Whole arguments wherever they stand; the first one counts.
      {{"in.txt", "out.txt", "rules.tev", "--help"}, 0, help},
      {{"/CW=1F", "--version", "-h"}, 0, version},
      // /? alone, once or more, with empty arguments around it.
      {{"/?"}, 3, help},
      {{"", "/?", "/?=x", ""}, 3, help},
      // Anything else beside /? pages the help on the screen, as before.
      {{"/?", "/N"}, 3, ""},
      {{"/?", "in.txt"}, 3, ""},
      // Not whole arguments: file names.
      {{"--helpx"}, 2, ""},
      {{"-H"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    RunResult result = test::Run(ProgramPath(), c.args, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(result.out == c.out) << result.out.substr(0, 200);
    if (!c.out.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"in.txt", "rules.tev"}));
}

TEST(HelpOutputTest, AUtf8LocaleGetsTheTextConverted) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"/?"}}) {
    RunResult result = test::Run(ProgramPath(), args, dir.path(), "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(result.exitCode, args[0] == "/?" ? 3 : 0);
    EXPECT_TRUE(result.out == HelpSource()) << args[0];
  }
  EXPECT_EQ(test::Run(ProgramPath(), {"--version"}, dir.path(), "", {"LC_ALL=C.UTF-8"}).out,
            "tev 1.0.0\n");
}

// A program file without the help section: the message on standard error
// (as a line in the locale's charset, UTF-8 under the C locale too).
TEST(HelpOutputTest, WithoutHelpTheMessageGoesToStandardError) {
  TempDir dir;
  const std::string program = dir / "tev";
  int status = -1;
  Shell("objcopy --remove-section .tev_help '" + ProgramPath() + "' '" + program + "'", &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* args;
    int exitCode;
  };
  for (const Case& c : {Case{"--help", 1}, Case{"-h", 1}, Case{"/?", 3}}) {
    SCOPED_TRACE(c.args);
    RunResult result = test::Run(program, {c.args}, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kNoHelp + "\n");
  }
  RunResult version = test::Run(program, {"--version"}, dir.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "tev 1.0.0\n");

  // A program file the user may run but not read.
  const std::string unreadable = dir / "bin/tev";
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(ProgramPath(), unreadable);
  ASSERT_EQ(chmod(unreadable.c_str(), 0111), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string launcher = unreadable;
  std::vector<std::string> args = {"--help"};
  if (geteuid() == 0) {  // root reads everything: run as nobody
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    launcher = "/usr/bin/setpriv";
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", unreadable, "--help"};
  }
  RunResult closed = test::Run(launcher, args, dir.path());
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(closed.out, "");
  EXPECT_EQ(closed.err, "Не открывается файл " + unreadable + "\n");
}

// In a terminal nothing is drawn: the lines follow the command line as any
// command's would, and the modes are as before.
TEST(HelpOutputTest, TheTerminalIsLeftAlone) {
  TempDir dir;
  Tmux tmux(InteractiveBash{}, dir.path());
  tmux.Type("clear; stty -a > stty.before; " + ProgramPath() + " --version; " + ProgramPath() +
            " -h | head -n 1; echo rc=$?; stty -a > stty.after");
  ASSERT_TRUE(tmux.WaitFor("rc=0"));
  usleep(200000);  // the prompt follows
  std::vector<std::string> rows = tmux.Screen();
  rows.resize(6);
  EXPECT_EQ(rows, (std::vector<std::string>{"tev 1.0.0", "tev - поиск и замена текста по спискам замен",
                                             "rc=0", "$", "", ""}));
  EXPECT_EQ(ReadFile(dir / "stty.after"), ReadFile(dir / "stty.before"));

  // The whole help straight to the terminal: its last line, then the prompt.
  tmux.Type("clear; " + ProgramPath() + " --help");
  std::string help = HelpSource();
  std::string lastLine = help.substr(help.rfind('\n', help.size() - 2) + 1);
  lastLine.pop_back();
  ASSERT_TRUE(tmux.WaitFor(lastLine));
  usleep(200000);
  rows = tmux.Screen();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2], lastLine);
  EXPECT_EQ(rows.back(), "$");
}

}  // namespace
}  // namespace tev::test
