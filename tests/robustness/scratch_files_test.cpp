// The scratch files (the spill file and the list parser's scratch output)
// never take a name: whatever stands in the current directory under the
// old names "t.tmp" and "o.tmp", the user's or another user's, a link or a
// directory, stays as it was; an input of that name is read, not emptied;
// two runs in one directory never meet; a run whose directory is renamed
// touches nothing of the directory that takes its name; a killed run
// leaves nothing behind.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "robust_support.h"

namespace tev::test {
namespace {

// The output of a spilling input (see WriteSpillingInput, which writes
// the units in groups of 65536) after the rules "/Q'0A//" and "/b/xy/".
std::string SpilledResult(int units, char letter = 'a') {
  std::string expected = std::string(40000, letter) + "xy\n";
  for (int i = 0; i < (units + 65535) / 65536 * 65536; ++i) expected += "axyc\n";
  return expected;
}

// Every file of dir with its bytes (symbolic links as their target).
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : NamesIn(dir)) {
    std::string path = dir + "/" + name;
    if (std::filesystem::is_symlink(path)) {
      contents[name] = "-> " + std::filesystem::read_symlink(path).string();
    } else if (std::filesystem::is_directory(path)) {
      contents[name] = "(directory)";
    } else {
      contents[name] = ReadFile(path);
    }
  }
  return contents;
}

struct NameCase {
  const char* name;
  std::function<void(const TempDir&)> setUp;
  const char* input;  // the input's name
};

TEST(ScratchFiles, TheUsersNamesStayAsTheyWere) {
  constexpr int kUnits = 2 * 65536;
  const NameCase cases[] = {
      {"own o.tmp and t.tmp",
       [](const TempDir& dir) {
         WriteFile(dir / "o.tmp", "my o.tmp");
         WriteFile(dir / "t.tmp", "my t.tmp");
       },
       "in.txt"},
      {"hard-linked o.tmp, t.tmp a symbolic link",
       [](const TempDir& dir) {
         WriteFile(dir / "other", "other name");
         WriteFile(dir / "victim", "victim");
         std::filesystem::create_hard_link(dir / "other", dir / "o.tmp");
         std::filesystem::create_symlink("victim", dir / "t.tmp");
       },
       "in.txt"},
      {"directories",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir / "o.tmp");
         std::filesystem::create_directory(dir / "t.tmp");
       },
       "in.txt"},
      {"another user's t.tmp, writable by all",
       [](const TempDir& dir) {
         WriteFile(dir / "t.tmp", "somebody else's");
         chmod((dir / "t.tmp").c_str(), 0666);
         if (const passwd* nobody = getpwnam("nobody")) {
           (void)!chown((dir / "t.tmp").c_str(), nobody->pw_uid, nobody->pw_gid);
         }
       },
       "in.txt"},
      {"the input named o.tmp", [](const TempDir&) {}, "o.tmp"},
      {"the input named t.tmp", [](const TempDir&) {}, "t.tmp"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpillingInput(dir / c.input, kUnits);
    WriteFile(dir / "rules.tev", RulesOf({"/Q'0A//", "/b/xy/"}));
    c.setUp(dir);
    const std::map<std::string, std::string> before = Contents(dir.path());
    RunResult result = test::Run(TestHostPath(), {c.input, "out.txt", "rules.tev"}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.SpillFiles(), 1);
    EXPECT_TRUE(ReadFile(dir / "out.txt") == SpilledResult(kUnits));
    std::map<std::string, std::string> after = Contents(dir.path());
    after.erase("out.txt");
    EXPECT_TRUE(after == before) << "a file of the directory changed";
  }
}

// What happens to the directory while a run waits in its dialog with its
// spill file open.
struct WhileWaiting {
  const char* name;
  // Acts on the directory; false when the waiting run must not go on.
  std::function<bool(const std::string& dir, pid_t run)> act;
};

TEST(ScratchFiles, WhileARunWaitsInItsDialog) {
  constexpr int kUnits = 65536;
  constexpr int kOtherUnits = 4 * 65536;
  const WhileWaiting cases[] = {
      {"another run spills in the same directory",
       [&](const std::string& dir, pid_t) {
         WriteSpillingInput(dir + "/in2.txt", kOtherUnits, 'z');
         WriteFile(dir + "/rules2.tev", RulesOf({"/Q'0A//", "/b/xy/"}));
         RunResult other = test::Run(TestHostPath(), {"in2.txt", "out2.txt", "rules2.tev"}, dir);
         EXPECT_EQ(other.exitCode, 0) << other.err;
         EXPECT_EQ(other.SpillFiles(), 1);
         EXPECT_TRUE(ReadFile(dir + "/out2.txt") == SpilledResult(kOtherUnits, 'z'));
         return true;
       }},
      {"the directory renamed, another one given its name",
       [](const std::string& dir, pid_t) {
         std::filesystem::rename(dir, dir + ".old");
         std::filesystem::create_directory(dir);
         WriteFile(dir + "/t.tmp", "the new directory's");
         WriteFile(dir + "/o.tmp", "the new directory's");
         return true;
       }},
      {"killed", [](const std::string&, pid_t run) {
         kill(run, SIGKILL);
         return false;
       }},
  };
  for (const WhileWaiting& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpillingInput(dir / "in.txt", kUnits);
    WriteFile(dir / "rules.tev", RulesOf({"/Q'0A//", "/b/xy/{?Y Заменить?}"}));
    Tmux tmux(WrapperCommand("in.txt out.txt rules.tev"), dir.path());
    pid_t run = WrappedProcess(dir.path());
    ASSERT_GT(run, 1);
    ASSERT_TRUE(WaitForSpill(run, dir.path(), "out.txt")) << "the run did not spill";
    ASSERT_TRUE(tmux.WaitFor("Y менять", 5000)) << "no confirmation dialog";

    const std::string home = dir.path();
    const std::map<std::string, std::string> before = Contents(home);
    const bool goesOn = c.act(home, run);
    const std::map<std::string, std::string> theirs = Contents(home);
    // The waiting run's own directory, wherever it is now.
    const std::string own = FileExists(home + ".old") ? home + ".old" : home;
    ASSERT_TRUE(goesOn || WaitForFile(own + "/stty.txt", 20000)) << "the run did not end";
    if (goesOn) {
      tmux.SendKeys("+ Enter");  // always: every later match is replaced too
      ASSERT_TRUE(WaitForFile(own + "/stty.txt", 20000)) << "the run did not end";
      EXPECT_EQ(std::atoi(ReadFile(own + "/rc.txt").c_str()), 0);
      EXPECT_TRUE(ReadFile(own + "/out.txt") == SpilledResult(kUnits)) << "the output differs";
      ExpectTerminalRestored(tmux, own);
    } else {
      EXPECT_EQ(std::atoi(ReadFile(own + "/rc.txt").c_str()), 128 + SIGKILL);
    }
    // Nothing of the directory that took the name was touched, and the
    // run's own directory holds what it held, beside the wrapper's files.
    if (own != home) {
      EXPECT_TRUE(Contents(home) == theirs);
    }
    std::map<std::string, std::string> left = Contents(own);
    std::map<std::string, std::string> expected = own == home ? theirs : before;
    for (const char* name : {"out.txt", "rc.txt", "stty.txt"}) {
      left.erase(name);
      expected.erase(name);
    }
    EXPECT_TRUE(left == expected) << "the run left or changed a file";
    EXPECT_TRUE(NoTemporaryFiles(own));
    if (own != home) std::filesystem::remove_all(own);
  }
}

}  // namespace
}  // namespace tev::test
