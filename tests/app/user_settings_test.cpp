// Per-user settings: where the file is, a well-formed one taking the place
// of the program file's block at start-up and a malformed one ignored,
// saves into the file that is there, into a new one when the program file
// may not be written, and the message when that cannot be made either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/user_settings.h"
#include "support/process.h"
#include "support/program_copies.h"

namespace tev::test {
namespace {

constexpr std::size_t kBlockSize = 351;
constexpr std::size_t kWindowColour = 6;
constexpr std::size_t kListDirectory = 14;
const std::string kUsage =
    "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]";

// An environment variable set (or unset) while the object lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserSettingsPathTest, AnUnsetEmptyOrRelativeConfigHomeMeansTheHomesConfig) {
  struct Case {
    const char* config;  // XDG_CONFIG_HOME, nullptr: unset
    const char* home;    // HOME, nullptr: unset
    std::string path;    // "" : the password database's home + "/.config/tev/settings"
  };
  const Case cases[] = {
      {"/x/conf", "/h", "/x/conf/tev/settings"},
      {nullptr, "/h", "/h/.config/tev/settings"},
      {"", "/h", "/h/.config/tev/settings"},
      {"conf", "/h", "/h/.config/tev/settings"},
      {"./conf", "/h", "/h/.config/tev/settings"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
      {nullptr, "h", ""},
  };
  std::string ownHome;
  {
    ScopedVariable noHome("HOME", nullptr);
    ScopedVariable noConfig("XDG_CONFIG_HOME", nullptr);
    ownHome = UserSettingsPath();
  }
  EXPECT_EQ(ownHome.rfind('/', 0), 0u) << "no home from the password database: " << ownHome;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    ScopedVariable config("XDG_CONFIG_HOME", c.config);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(UserSettingsPath(), c.path.empty() ? ownHome : c.path);
  }
}

// The command and arguments that run program as a user without
// privileges: nobody where the tests run as root (whom the access check
// lets write everything), else the user running them.  Empty when root
// has no setpriv.
std::vector<std::string> Unprivileged(std::vector<std::string> command) {
  if (geteuid() != 0) return command;
  if (access("/usr/bin/setpriv", X_OK) != 0) return {};
  command.insert(command.begin(),
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return command;
}

RunResult RunCommand(std::vector<std::string> command, const std::string& cwd,
                     const std::vector<std::string>& environment) {
  const std::string program = command.front();
  command.erase(command.begin());
  return test::Run(program, command, cwd, "", environment);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A finished test host (its screen is reported) and a per-user directory
// of its own.
class UserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = CopyFinishedTestHost(dir_);
    ASSERT_FALSE(program_.empty()) << "the test host could not be finished";
    original_ = ReadFile(program_);
    std::int64_t at = SettingsBlockOffset(original_);
    ASSERT_GE(at, 0);
    block_ = original_.substr(static_cast<std::size_t>(at), kBlockSize);
    config_ = dir_ / "config";
    settings_ = config_ + "/tev/settings";
  }

  RunResult RunCopy(const std::vector<std::string>& args) {
    return test::Run(program_, args, dir_.path(), "", {"XDG_CONFIG_HOME=" + config_});
  }
  void WriteSettings(const std::string& bytes) {
    std::filesystem::create_directories(config_ + "/tev");
    WriteFile(settings_, bytes);
  }
  // The program file's block with another list directory.
  std::string BlockWithListDirectory(const std::string& directory) const {
    std::string block = block_;
    block[kListDirectory] = static_cast<char>(directory.size());
    block.replace(kListDirectory + 1, directory.size(), directory);
    return block;
  }
  // The list directory the settings screen shows (its rows moved up one
  // once it ended), as the run started with it.
  std::string ShownListDirectory() {
    RunResult shown = RunCopy({"/SET"});
    EXPECT_EQ(shown.exitCode, 1);
    return shown.Rows().empty() ? std::string() : shown.Rows()[10];
  }

  TempDir dir_;
  std::string program_;
  std::string original_;
  std::string block_;  // the program file's settings block
  std::string config_;
  std::string settings_;
};

TEST_F(UserSettingsTest, AWellFormedFileIsUsedAndAMalformedOneIgnored) {
  const std::string own = BlockWithListDirectory("U:\\");
  std::string otherSignature = own;
  otherSignature[4] = ';';
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"well formed", own, "/P=U:\\"},
      {"one byte short", own.substr(0, kBlockSize - 1), "/P=C:\\TOOLS\\#TXT\\"},
      {"one byte more", own + "x", "/P=C:\\TOOLS\\#TXT\\"},
      {"another signature", otherSignature, "/P=C:\\TOOLS\\#TXT\\"},
      {"empty", "", "/P=C:\\TOOLS\\#TXT\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(c.bytes);
    EXPECT_EQ(ShownListDirectory(), c.shown);
    EXPECT_TRUE(ReadFile(settings_) == c.bytes) << "the per-user file changed";
    EXPECT_TRUE(ReadFile(program_) == original_) << "the program file changed";
  }
  // A directory in the file's place is no settings file either.
  std::filesystem::remove(settings_);
  std::filesystem::create_directory(settings_);
  EXPECT_EQ(ShownListDirectory(), "/P=C:\\TOOLS\\#TXT\\");
}

// A file that is there takes the save, whether or not the program file
// could be written: a well-formed one changes in the byte that changed, a
// malformed one is replaced by the whole block.  The program file stays.
TEST_F(UserSettingsTest, ASaveWritesTheFileThatIsThere) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"well formed", BlockWithListDirectory("U:\\")},
      {"malformed", std::string(10, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(c.bytes);
    ASSERT_EQ(chmod(settings_.c_str(), 0644), 0);
    RunResult result = RunCopy({"/CW=1F"});
    EXPECT_EQ(result.exitCode, 2);
    ASSERT_FALSE(result.Rows().empty());
    EXPECT_EQ(result.Rows()[21], "");  // no message about the save
    std::string expected = c.bytes.size() == kBlockSize ? c.bytes : block_;
    expected[kWindowColour] = '\x1F';
    EXPECT_TRUE(ReadFile(settings_) == expected);
    EXPECT_EQ(ModeOf(settings_), 0600u);
    EXPECT_EQ(NamesIn(config_ + "/tev"), std::vector<std::string>{"settings"});
    EXPECT_TRUE(ReadFile(program_) == original_) << "the program file changed";
  }
  // Without a per-user file a program file the user may write takes the
  // save, and no per-user file is made.
  std::filesystem::remove_all(config_);
  EXPECT_EQ(RunCopy({"/CW=1E"}).exitCode, 2);
  EXPECT_EQ(ReadFile(program_)[SettingsBlockOffset(original_) + kWindowColour], '\x1E');
  EXPECT_FALSE(FileExists(config_));
}

// The per-user directory cannot be made: the save says so, the run goes
// on with the settings, and the next run starts without them.
TEST_F(UserSettingsTest, AnUnwritableUserDirectoryKeepsTheSettingsForTheRunOnly) {
  const std::string locked = dir_ / "locked";
  std::filesystem::create_directory(locked);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);  // nor may the program file be replaced
  const std::string path = locked + "/tev/settings";
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), program_);
    return RunCommand(Unprivileged(args), dir_.path(), {"XDG_CONFIG_HOME=" + locked});
  };
  if (Unprivileged({program_}).empty()) GTEST_SKIP() << "root without setpriv";

  RunResult saved = run({"/P=X:\\"});
  EXPECT_EQ(saved.exitCode, 2);  // the usage text: no list given
  ASSERT_FALSE(saved.Rows().empty());
  EXPECT_EQ(saved.Rows()[21], "Не записан файл настроек " + path);
  EXPECT_EQ(saved.Rows()[23], kUsage);
  EXPECT_EQ(saved.Messages(), kUsage + "\n");  // as the other save messages: on the screen only

  RunResult sameRun = run({"/P=X:\\", "/SET"});
  EXPECT_EQ(sameRun.exitCode, 1);
  ASSERT_FALSE(sameRun.Rows().empty());
  EXPECT_EQ(sameRun.Rows()[10], "/P=X:\\");
  RunResult nextRun = run({"/SET"});
  ASSERT_FALSE(nextRun.Rows().empty());
  EXPECT_EQ(nextRun.Rows()[10], "/P=C:\\TOOLS\\#TXT\\");

  chmod(dir_.path().c_str(), 0700);
  EXPECT_TRUE(ReadFile(program_) == original_) << "the program file changed";
  EXPECT_EQ(NamesIn(dir_.path()), (std::vector<std::string>{"locked", "tev"}));
  EXPECT_TRUE(NamesIn(locked).empty());
}

// An installed program: build/tev in a directory the user may not write.
// Its first save makes ~/.config/tev/settings (XDG_CONFIG_HOME empty counts
// as unset), the directories and the file the user's own alone; the next
// run finds its list through the list directory saved there.
TEST(InstalledProgramTest, SavesIntoANewUserFileAndReadsItBack) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (const char* sub : {"bin", "home", "lists", "work"}) {
    std::filesystem::create_directory(dir / sub);
    ASSERT_EQ(chmod((dir / sub).c_str(), 0777), 0);
  }
  const std::string program = dir / "bin/tev";
  std::filesystem::copy_file(ProgramPath(), program);
  ASSERT_EQ(chmod((dir / "bin").c_str(), 0555), 0);
  const std::string before = ReadFile(program);
  WriteFile(dir / "lists/rules.tev", "/a/b/\r\n");
  WriteFile(dir / "work/in", "abc\n");
  ASSERT_EQ(chmod((dir / "work/in").c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir / "lists/rules.tev").c_str(), 0644), 0);
  const std::vector<std::string> environment = {"HOME=" + dir / "home", "XDG_CONFIG_HOME="};
  if (Unprivileged({program}).empty()) GTEST_SKIP() << "root without setpriv";

  RunResult saved =
      RunCommand(Unprivileged({program, "/P=" + dir / "lists/"}), dir / "work", environment);
  EXPECT_EQ(saved.exitCode, 2);
  EXPECT_NE(saved.Messages().find("Формат вызова"), std::string::npos);
  const std::string settings = dir / "home/.config/tev/settings";
  const std::string block = ReadFile(settings);
  ASSERT_EQ(block.size(), kBlockSize);
  EXPECT_EQ(block.substr(0, 5), "Init:");
  EXPECT_EQ(block.substr(kListDirectory + 1, block[kListDirectory]), dir / "lists/");
  EXPECT_EQ(ModeOf(settings), 0600u);
  EXPECT_EQ(ModeOf(dir / "home/.config"), 0700u);
  EXPECT_EQ(ModeOf(dir / "home/.config/tev"), 0700u);
  struct stat st {};
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid() == 0 ? 65534u : geteuid());
  EXPECT_TRUE(ReadFile(program) == before) << "the program file changed";
  EXPECT_EQ(NamesIn(dir / "bin"), std::vector<std::string>{"tev"});

  RunResult used = RunCommand(Unprivileged({program, "in", "out", "rules"}), dir / "work", environment);
  EXPECT_EQ(used.exitCode, 0) << used.err;
  EXPECT_EQ(ReadFile(dir / "work/out"), "bbc\n");
}

}  // namespace
}  // namespace tev::test
