// Editing in place: an output that names the input (by any name or link)
// replaces the input only when the run completes.  The new version takes
// the input's mode and owner and a new inode; a symbolic link to the input
// stays a link to the new text, a hard link keeps the old one.  Every
// other ending leaves the input as it was and no name beside it: Esc, a
// fatal error, a read-only input, a directory where no file can be made,
// kill -9, SIGTERM and Ctrl-C in the confirmation dialog, a rename that
// fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "robust_support.h"

namespace tev::test {
namespace {

constexpr uid_t kNobody = 65534;

struct Text {
  std::string input;
  std::string output;
};

// Some 1 MB, so that the new version has had many blocks written when a
// run ends at the last line; the last line holds the only "last".
Text InPlaceText() {
  Text text;
  for (int i = 0; i < 40000; ++i) {
    text.input += std::to_string(i) + " one two three\n";
    text.output += std::to_string(i) + " ONE 2 three\n";
  }
  text.input += "the last line\n";
  text.output += "the LAST line\n";
  return text;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

class InPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "data");
    text = InPlaceText();
    WriteFile(dir / "l.tev", RulesOf({"/one/ONE/", "/two/2/", "/last/LAST/"}));
  }
  // The input data/in.txt as the text's input, mode 0640.
  void WriteInput() {
    WriteFile(dir / "data/in.txt", text.input);
    ASSERT_EQ(chmod((dir / "data/in.txt").c_str(), 0640), 0);
  }
  // The input is as it was, under its own inode, and nothing stands beside it.
  void ExpectInputUnchanged(ino_t inode) {
    EXPECT_TRUE(ReadFile(dir / "data/in.txt") == text.input) << "the input was changed";
    EXPECT_EQ(StatOf(dir / "data/in.txt").st_ino, inode);
    EXPECT_EQ(NamesIn(dir / "data"), (std::vector<std::string>{"in.txt"}));
  }
  TempDir dir;
  Text text;
};

struct NameCase {
  const char* input;
  const char* output;
};

// The input named directly, through a symbolic link or by another
// spelling, the output likewise.  The link stays a link, to the new text;
// the hard link keeps the old text; the owner (where the test may give the
// file to another) and the mode 0640 stay.
TEST_F(InPlace, ACompletedRunReplacesTheInput) {
  const NameCase cases[] = {
      {"data/in.txt", "data/in.txt"},
      {"data/link", "data/in.txt"},
      {"data/in.txt", "data/link"},
      {"data/in.txt", "./data/../data/in.txt"},
  };
  const bool root = geteuid() == 0;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
    std::filesystem::remove_all(dir / "data");
    std::filesystem::create_directory(dir / "data");
    WriteInput();
    if (root) {
      ASSERT_EQ(chown((dir / "data/in.txt").c_str(), kNobody, kNobody), 0);
    }
    std::filesystem::create_symlink("in.txt", dir / "data/link");
    std::filesystem::create_hard_link(dir / "data/in.txt", dir / "data/hard");
    const struct stat before = StatOf(dir / "data/in.txt");

    RunResult result = test::Run(ProgramPath(), {c.input, c.output, "l.tev"}, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadFile(dir / "data/in.txt") == text.output) << "the input was not replaced";
    const struct stat after = StatOf(dir / "data/in.txt");
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "data/link"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "data/link"), "in.txt");
    EXPECT_TRUE(ReadFile(dir / "data/hard") == text.input) << "the hard link was changed";
    EXPECT_EQ(NamesIn(dir / "data"), (std::vector<std::string>{"hard", "in.txt", "link"}));
  }
}

struct EndingCase {
  const char* name;
  std::vector<std::string> list;
  int exitCode;
  std::string message;
};

// Without a terminal a question is answered with Esc, which cancels the
// run; a resume offset past the end is fatal.  Both come at the last line,
// long after the new version has had its first blocks.
TEST_F(InPlace, EscAndAFatalErrorLeaveTheInput) {
  const EndingCase cases[] = {
      {"Esc", {"/one/ONE/", "/last/LAST/{?Заменить?}"}, 1, "Выполнение прервано\n"},
      {"a fatal error", {"/one/ONE/", "/last/LAST/]100"}, 1, "Маркер вышел за пределы файла\n"},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteInput();
    WriteFile(dir / "end.tev", RulesOf(c.list));
    const ino_t inode = StatOf(dir / "data/in.txt").st_ino;
    RunResult result = test::Run(ProgramPath(), {"data/in.txt", "data/in.txt", "end.tev"}, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.message);
    ExpectInputUnchanged(inode);
  }
}

struct RefusalCase {
  const char* name;
  uid_t owner;        // of the input
  mode_t mode;        // of the input
  mode_t directory;   // mode of data/
  bool asNobody;      // run as the user nobody (the test runs as root)
  std::string message;
};

// Refused before anything is read: a read-only input (by its mode, to its
// owner and to root alike; or by its owner's bits to another user) and a
// directory where the new version cannot be made.  The user nobody stands
// in for another user where the test runs as root; otherwise the test's
// own user meets the cases it can.
TEST_F(InPlace, RefusalsLeaveTheInput) {
  const bool root = geteuid() == 0;
  const bool asNobody = root && FileExists("/usr/bin/setpriv");
  const uid_t me = geteuid();
  // The work directory (the current one, where the list parser's scratch
  // file goes) is open to all; data/ may not be.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir / "work");
  ASSERT_EQ(chmod((dir / "work").c_str(), 0777), 0);
  WriteFile(dir / "work/l.tev", RulesOf({"/one/ONE/"}));
  const std::string readOnly = "Не изменяется файл только для чтения ../data/in.txt\n";
  const std::string noNewFile = "Не создается новый файл в каталоге " +
                                std::filesystem::canonical(dir / "data").string() + "\n";
  std::vector<RefusalCase> cases = {
      {"read-only to its owner", me, 0444, 0755, false, readOnly},
  };
  if (asNobody) {
    cases.push_back({"read-only to nobody, its owner", kNobody, 0444, 0777, true, readOnly});
    cases.push_back({"writable by its owner only", 0, 0644, 0777, true, readOnly});
    cases.push_back({"a directory nobody cannot write", kNobody, 0644, 0755, true, noNewFile});
  } else if (!root) {
    cases.push_back({"a directory its owner cannot write", me, 0644, 0555, false, noNewFile});
  }
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod((dir / "data").c_str(), 0755), 0);
    WriteInput();
    const std::string input = dir / "data/in.txt";
    if (root) {
      ASSERT_EQ(chown(input.c_str(), c.owner, c.owner), 0);
    }
    ASSERT_EQ(chmod(input.c_str(), c.mode), 0);
    ASSERT_EQ(chmod((dir / "data").c_str(), c.directory), 0);
    const ino_t inode = StatOf(input).st_ino;
    const std::vector<std::string> args = {ProgramPath(), "../data/in.txt", "../data/in.txt",
                                           "l.tev"};
    RunResult result =
        c.asNobody ? test::Run("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", args[0],
                                args[1], args[2], args[3]},
                               dir / "work")
                   : test::Run(args[0], {args[1], args[2], args[3]}, dir / "work");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.message);
    ExpectInputUnchanged(inode);
    EXPECT_EQ(NamesIn(dir / "work"), (std::vector<std::string>{"l.tev"}));
  }
  if (root && !asNobody) GTEST_SKIP() << "no setpriv here: the cases of another user were left out";
}

enum class Way { kKill, kTerm, kCtrlC, kEsc, kAnswer };

struct DialogCase {
  const char* name;
  Way way;
  int exitCode;
};

// In a real terminal, while the confirmation dialog waits at the last line
// (the new version has its first megabyte by then, and no name): kill -9,
// SIGTERM, Ctrl-C and Esc leave the input as it was; the answer completes
// the run and replaces it.
TEST_F(InPlace, SignalsAndKeysInTheDialog) {
  const DialogCase cases[] = {
      {"kill -9", Way::kKill, 128 + SIGKILL},
      {"SIGTERM", Way::kTerm, 128 + SIGTERM},
      {"Ctrl-C", Way::kCtrlC, 255},
      {"Esc", Way::kEsc, 1},
      {"the answer", Way::kAnswer, 0},
  };
  WriteFile(dir / "ask.tev", RulesOf({"/one/ONE/", "/two/2/", "/last/LAST/{?Y Заменить?}"}));
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteInput();
    for (const char* name : {"tev.pid", "rc.txt", "stty.txt", "stty.before"}) {
      std::filesystem::remove(dir / name);
    }
    const ino_t inode = StatOf(dir / "data/in.txt").st_ino;
    Tmux tmux(WrapperCommand("data/in.txt data/in.txt ask.tev"), dir.path());
    const pid_t pid = WrappedProcess(dir.path());
    ASSERT_GT(pid, 1);
    ASSERT_TRUE(tmux.WaitFor("Y менять", 30000)) << "no confirmation dialog";
    EXPECT_EQ(NamesIn(dir / "data"), (std::vector<std::string>{"in.txt"}));
    EXPECT_EQ(AnonymousFilesIn(pid, dir / "data"), 1) << "the new version is not being made";
    switch (c.way) {
      case Way::kKill:
        kill(pid, SIGKILL);
        break;
      case Way::kTerm:
        kill(pid, SIGTERM);
        break;
      case Way::kCtrlC:
        tmux.SendKeys("C-c");
        break;
      case Way::kEsc:
        tmux.SendKeys("Escape");
        break;
      case Way::kAnswer:
        tmux.SendKeys("Enter");
        break;
    }
    ASSERT_TRUE(WaitForFile(dir / "rc.txt", 30000)) << "the program did not end";
    ASSERT_TRUE(WaitForFile(dir / "stty.txt", 10000));
    EXPECT_EQ(std::atoi(ReadFile(dir / "rc.txt").c_str()), c.exitCode);
    if (c.way == Way::kAnswer) {
      EXPECT_TRUE(ReadFile(dir / "data/in.txt") == text.output) << "the input was not replaced";
      EXPECT_NE(StatOf(dir / "data/in.txt").st_ino, inode);
      EXPECT_EQ(NamesIn(dir / "data"), (std::vector<std::string>{"in.txt"}));
    } else {
      ExpectInputUnchanged(inode);
    }
  }
}

// The rename over the input fails (the input was made immutable while the
// dialog waited): "Не заменен входной файл" and the input's path, exit
// code 1, the input as it was and the new version's name gone.
TEST_F(InPlace, AFailedRenameLeavesTheInput) {
  WriteFile(dir / "ask.tev", RulesOf({"/one/ONE/", "/last/LAST/{?Y Заменить?}"}));
  WriteInput();
  const std::string input = dir / "data/in.txt";
  const ino_t inode = StatOf(input).st_ino;
  Tmux tmux(WrapperCommand("data/in.txt data/in.txt ask.tev"), dir.path());
  ASSERT_GT(WrappedProcess(dir.path()), 1);
  ASSERT_TRUE(tmux.WaitFor("Y менять", 30000)) << "no confirmation dialog";
  int status = -1;
  Shell("chattr +i " + input + " 2>/dev/null", &status);
  if (status != 0) {
    tmux.SendKeys("Escape");
    GTEST_SKIP() << "no immutable files here";
  }
  tmux.SendKeys("Enter");
  const bool ended = WaitForFile(dir / "rc.txt", 30000);
  const bool shown = tmux.WaitFor("Не заменен входной файл", 5000);
  const std::vector<std::string> screen = tmux.Screen();
  Shell("chattr -i " + input);
  ASSERT_TRUE(ended) << "the program did not end";
  EXPECT_EQ(ReadFile(dir / "rc.txt"), "1\n");
  EXPECT_TRUE(shown);
  bool withPath = false;
  for (const std::string& row : screen) {
    withPath = withPath || row.find("Не заменен входной файл " +
                                    std::filesystem::canonical(input).string()) != std::string::npos;
  }
  EXPECT_TRUE(withPath) << "the message does not name the input";
  ExpectInputUnchanged(inode);
}

}  // namespace
}  // namespace tev::test
