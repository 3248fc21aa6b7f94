// The settings block in the program file: saves on finished copies of the
// test host (never on build/tev), refused saves, the sealed banner, and
// options acting only on the lists named after them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/process.h"
#include "support/program_copies.h"

namespace tev::test {
namespace {

constexpr std::size_t kBlockSize = 351;
constexpr std::size_t kSealFlag = 270;
constexpr std::size_t kBanner = 271;
const std::string kUsage =
    "Формат вызова: tev [ключи] [<входной файл> <выходной файл> <файл-список замен>]";

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = CopyFinishedTestHost(dir_);
    ASSERT_FALSE(program_.empty()) << "the test host could not be finished";
    original_ = ReadFile(program_);
    std::int64_t at = SettingsBlockOffset(original_);
    ASSERT_GE(at, 0);
    block_ = static_cast<std::size_t>(at);
  }

  RunResult RunCopy(const std::vector<std::string>& args) { return test::Run(program_, args, dir_.path()); }

  // Offsets of the bytes in which the program file differs from before.
  std::vector<std::size_t> Changed(const std::string& before) const {
    std::string after = ReadFile(program_);
    EXPECT_EQ(after.size(), before.size());
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::min(after.size(), before.size()); ++i) {
      if (after[i] != before[i]) offsets.push_back(i);
    }
    return offsets;
  }

  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string ResolvedProgramPath() const {
    char resolved[PATH_MAX];
    return realpath(program_.c_str(), resolved) ? resolved : program_;
  }

  TempDir dir_;
  std::string program_;
  std::string original_;
  std::size_t block_ = 0;
};

TEST_F(SettingsFileTest, SaveRewritesOnlyTheChangedByteAndKeepsTheMode) {
  ASSERT_EQ(chmod(program_.c_str(), 0751), 0);
  RunResult first = RunCopy({"/CW=1F"});
  EXPECT_EQ(first.exitCode, 2);
  EXPECT_EQ(Changed(original_), std::vector<std::size_t>{block_ + 6});
  EXPECT_EQ(static_cast<std::uint8_t>(ReadFile(program_)[block_ + 6]), 0x1F);
  ASSERT_FALSE(first.Rows().empty());
  EXPECT_EQ(first.Rows()[23], kUsage);  // no message about the save
  EXPECT_EQ(first.Rows()[21], "");

  std::string saved = ReadFile(program_);
  EXPECT_EQ(RunCopy({"/cw=1f"}).exitCode, 2);
  EXPECT_TRUE(ReadFile(program_) == saved) << "the program file changed";  // the same settings again: byte for byte
  struct stat st {};
  ASSERT_EQ(stat(program_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"tev"});  // no copy left behind
}

TEST_F(SettingsFileTest, ListDirectoryIsStoredWithItsLengthAndReadBack) {
  EXPECT_EQ(RunCopy({"/P=D:\\L\\"}).exitCode, 2);
  std::string file = ReadFile(program_);
  EXPECT_EQ(file[block_ + 14], 5);
  EXPECT_EQ(file.substr(block_ + 15, 5), "D:\\L\\");
  // Without a terminal the settings screen ends at once as after Esc; its
  // rows have moved up one by then.
  RunResult shown = RunCopy({"/SET"});
  EXPECT_EQ(shown.exitCode, 1);
  ASSERT_FALSE(shown.Rows().empty());
  EXPECT_EQ(shown.Rows()[10], "/P=D:\\L\\");
}

TEST_F(SettingsFileTest, RefusedSavesReportWhyAndLeaveTheFileAlone) {
  // The block falls outside the window: too much behind it, or a heap
  // smaller than the distance from the block to the end.
  WriteFile(program_ + ".long", original_ + std::string(64001, 'x'));
  ASSERT_EQ(std::rename((program_ + ".long").c_str(), program_.c_str()), 0);
  ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  std::string longer = ReadFile(program_);
  RunResult pastWindow = RunCopy({"/CW=1F"});
  EXPECT_EQ(pastWindow.exitCode, 2);
  EXPECT_TRUE(ReadFile(program_) == longer) << "the program file changed";
  ASSERT_FALSE(pastWindow.Rows().empty());
  EXPECT_EQ(pastWindow.Rows()[21], "Параметры действуют один раз");
  EXPECT_EQ(pastWindow.Rows()[23], kUsage);

  WriteFile(program_, original_);
  RunResult smallHeap = RunCopy({"--heap=2000", "/CW=1F"});
  EXPECT_TRUE(ReadFile(program_) == original_) << "the program file changed";
  ASSERT_FALSE(smallHeap.Rows().empty());
  EXPECT_EQ(smallHeap.Rows()[21], "Параметры действуют один раз");

  // Option N hides the message; the run goes on all the same.
  RunResult quiet = RunCopy({"--heap=2000", "/N", "/CW=1F"});
  EXPECT_EQ(quiet.exitCode, 2);
  ASSERT_FALSE(quiet.Rows().empty());
  EXPECT_EQ(quiet.Rows()[21], "");
}

// The user may write the program file and its directory, but the copy
// cannot get the original's owner: only the owner (or root) could give it
// that.  As nobody, on a program file of root's that everyone may write.
TEST_F(SettingsFileTest, ACopyThatCannotBeMadeLeavesTheOriginalUntouched) {
  if (geteuid() != 0) GTEST_SKIP() << "a program file of another owner needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(program_.c_str(), 0777), 0);
  const std::string config = dir_ / "config";  // no per-user file is made there either
  RunResult result = test::Run(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", program_, "/CW=1F"},
      dir_.path(), "", {"XDG_CONFIG_HOME=" + config});
  chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(ReadFile(program_) == original_) << "the program file changed";
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"tev"});
  ASSERT_FALSE(result.Rows().empty());
  EXPECT_EQ(result.Rows()[21], "Не открывается файл " + ResolvedProgramPath());
  EXPECT_EQ(result.Rows()[23], kUsage);
}

// A full run: an input, a list of one rule, an output.
class FullRunTest : public SettingsFileTest {
 protected:
  void SetUp() override {
    SettingsFileTest::SetUp();
    WriteFile(dir_ / "in", "abc\n");
    WriteFile(dir_ / "list.tev", "/a/b/\r\n");
  }
  RunResult FullRun(std::vector<std::string> options = {}) {
    for (const char* name : {"in", "out", "list"}) options.push_back(name);
    return RunCopy(options);
  }
};

TEST_F(FullRunTest, TheBuiltBannerIsShownBeforeTheRun) {
  RunResult result = FullRun();
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_FALSE(result.Rows().empty());
  EXPECT_EQ(result.Rows()[23], "tev - поиск и замена текста по спискам замен");
  EXPECT_TRUE(ReadFile(program_) == original_) << "the program file changed";
}

TEST_F(FullRunTest, ASealedProgramFileScramblesItsBannerOnTheFirstRun) {
  std::string plain = "Sealed banner of a prepared program file";
  plain.resize(80, ' ');
  std::string sealed = original_;
  sealed[block_ + kSealFlag] = 1;
  sealed.replace(block_ + kBanner, 80, plain);
  WriteFile(program_, sealed);

  // An option saves first (banner as loaded), then the seal saves again.
  RunResult first = FullRun({"/CW=1F"});
  EXPECT_EQ(first.exitCode, 0);
  std::vector<std::size_t> expected = {block_ + 6, block_ + kSealFlag};
  for (std::size_t i = 0; i < 80; ++i) {
    if ((plain[i] ^ kBannerMask) != plain[i]) expected.push_back(block_ + kBanner + i);
  }
  EXPECT_EQ(Changed(sealed), expected);
  std::string file = ReadFile(program_);
  EXPECT_EQ(file[block_ + kSealFlag], 0);
  for (std::size_t i = 0; i < 80; ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(file[block_ + kBanner + i]),
              static_cast<std::uint8_t>(plain[i]) ^ kBannerMask);
  }
  ASSERT_FALSE(first.Rows().empty());
  for (const std::string& row : first.Rows()) EXPECT_EQ(row.find("Sealed"), std::string::npos);

  RunResult second = FullRun();
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(ReadFile(program_) == file) << "the program file changed";
  ASSERT_FALSE(second.Rows().empty());
  EXPECT_EQ(second.Rows()[23], "Sealed banner of a prepared program file");
}

TEST_F(FullRunTest, AListDirectoryActsOnlyOnListsNamedAfterIt) {
  std::filesystem::create_directory(dir_ / "sub");
  std::filesystem::rename(dir_ / "list.tev", dir_ / "sub/list.tev");
  RunResult after = FullRun({"/P=sub/"});
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "out"), "bbc\n");

  std::string saved = ReadFile(program_);
  RunResult before = RunCopy({"/P=elsewhere/", "in", "out2", "list", "/P=sub/"});
  EXPECT_EQ(before.exitCode, 4);  // the list was looked for in elsewhere/
  EXPECT_TRUE(ReadFile(program_) == saved) << "the program file changed";  // the scan ended before the save
}

}  // namespace
}  // namespace tev::test
