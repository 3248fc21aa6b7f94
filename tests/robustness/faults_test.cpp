// File faults: a full disk, missing and unreadable files, temporary file
// names taken by something else, a program directory that refuses the
// settings save or has no room for it.  Each case checks the exact message, the exit code, and
// that no temporary file is left behind.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "robust_support.h"
#include "support/program_copies.h"

namespace tev::test {
namespace {

constexpr const char* kWriteFailed = "Не записан выходной файл (нет места?)";

// A small tmpfs mounted on a directory, unmounted when the object dies;
// mounted() is false where mounting is not allowed.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* options) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Fills the disk up with a file of its own, leaving `room` bytes free.
  void Fill(int room) const {
    std::string filler = path_ + "/filler";
    Shell("cat /dev/zero > " + filler + " 2>/dev/null");
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - room);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

class Faults : public ::testing::Test {
 protected:
  RunResult RunTev(const std::vector<std::string>& args, const std::string& cwd = "") {
    return test::Run(TestHostPath(), args, cwd.empty() ? dir.path() : cwd);
  }
  TempDir dir;
};

TEST_F(Faults, OutputOnAFullDevice) {
  WriteFile(dir / "in.txt", std::string(100000, 'a') + "\n");
  WriteFile(dir / "rules.tev", RulesOf({"/a/b/"}));
  RunResult result = RunTev({"in.txt", "/dev/full", "rules.tev"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Row(result, 24), kWriteFailed);
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

TEST_F(Faults, OutputOnAFullDisk) {
  SmallDisk disk(dir / "disk", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  WriteFile(dir / "in.txt", std::string(1 << 20, 'a'));
  WriteFile(dir / "rules.tev", RulesOf({"/a/b/"}));
  RunResult result = RunTev({"in.txt", "disk/out.txt", "rules.tev"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Row(result, 24), kWriteFailed);
  // Only whole blocks reached the disk, and all of them are right.
  std::string written = ReadFile(dir / "disk/out.txt");
  EXPECT_EQ(written.size() % 16384, 0u);
  EXPECT_EQ(written, std::string(written.size(), 'b'));
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

// The current directory on a full disk, input, output and list elsewhere:
// first the list parser's scratch output finds no room, at its end for a
// small list and while it loads for a big one (the temporary file's
// message, not the output file's); then, with room for it but not for a
// 16384-byte block, the spill file (a line of 40000 characters scanned back
// for its column after its line feed was deleted).
TEST_F(Faults, TemporaryFilesOnAFullDisk) {
  SmallDisk disk(dir / "disk", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  WriteFile(dir / "in.txt", std::string(40000, 'a') + "\nb\n");
  WriteFile(dir / "rules.tev", RulesOf({"/'0A//", "/b/c/"}));
  std::vector<std::string> many;
  for (int i = 0; i < 40000; ++i) many.push_back("/w" + std::to_string(i) + "/x/");
  WriteFile(dir / "big.tev", RulesOf(many));
  const std::vector<std::string> args = {dir / "in.txt", dir / "out.txt", dir / "rules.tev"};

  disk.Fill(0);
  for (const std::string list : {"rules.tev", "big.tev"}) {
    SCOPED_TRACE(list);
    RunResult result = RunTev({dir / "in.txt", dir / "out.txt", dir / list}, dir / "disk");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Row(result, 24), "Ошибка записи во временный файл");
    EXPECT_TRUE(NoTemporaryFiles(dir / "disk"));
  }

  disk.Fill(8192);
  RunResult result = RunTev(args, dir / "disk");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Row(result, 24), "Ошибка записи во временный файл");
  EXPECT_TRUE(NoTemporaryFiles(dir / "disk"));
}

TEST_F(Faults, OutputDirectoryMissing) {
  WriteFile(dir / "in.txt", "abc\n");
  WriteFile(dir / "rules.tev", RulesOf({"/a/b/"}));
  RunResult result = RunTev({"in.txt", "nodir/out.txt", "rules.tev"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Row(result, 24), "Не открывается выходной файл nodir/out.txt");
  EXPECT_FALSE(FileExists(dir / "nodir"));
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

// As root no permission stops a read, so inputs that cannot be read are
// used: a directory, a list that is a directory, and a file that is shorter
// than its size says (a sysfs file reports 4096 bytes and holds a few).
TEST_F(Faults, InputsThatCannotBeRead) {
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_directory(dir / "lists.tev");
  WriteFile(dir / "in.txt", "abc\n");
  WriteFile(dir / "rules.tev", RulesOf({"/a/b/"}));

  RunResult result = RunTev({"folder", "out.txt", "rules.tev"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Row(result, 24), "Не открывается файл folder");

  result = RunTev({"in.txt", "out.txt", "lists.tev"});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(Row(result, 23), "Ошибка открытия файла замен");
  EXPECT_EQ(Row(result, 24), "   lists.tev");
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));

  const std::string shortFile = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (stat(shortFile.c_str(), &st) != 0 || st.st_size <= 64) {
    GTEST_SKIP() << "no file that is shorter than its size";
  }
  result = RunTev({shortFile, "out.txt", "rules.tev"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Row(result, 24), "Не считался входной файл");
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

// An output that names one of the lists (by its name or another link) or
// the program file is refused before anything is truncated.
TEST_F(Faults, OutputThatIsAListOrTheProgramIsRefused) {
  const std::string program = CopyFinishedTestHost(dir, "tev");
  ASSERT_FALSE(program.empty());
  WriteFile(dir / "in.txt", "abc\n");
  WriteFile(dir / "rules.tev", RulesOf({"/a/b/"}));
  WriteFile(dir / "second.tev", RulesOf({"/c/d/"}));
  std::filesystem::create_hard_link(dir / "second.tev", dir / "alias");
  const std::string programBytes = ReadFile(program);
  for (const std::string output : {"rules.tev", "second.tev", "alias", "tev", "./tev"}) {
    SCOPED_TRACE(output);
    RunResult result = test::Run(program, {"in.txt", output, "rules.tev", "second.tev"}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Row(result, 24), "Не открывается выходной файл " + output);
    EXPECT_EQ(ReadFile(dir / "rules.tev"), RulesOf({"/a/b/"}));
    EXPECT_EQ(ReadFile(dir / "second.tev"), RulesOf({"/c/d/"}));
    EXPECT_TRUE(ReadFile(program) == programBytes);
  }
  // A settings save of the same run renames a new program file over the
  // old name: that one is refused too, and stays as the save left it.
  RunResult result = test::Run(program, {"/CW=1F", "in.txt", "tev", "rules.tev"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Row(result, 24), "Не открывается выходной файл tev");
  const std::string saved = ReadFile(program);
  EXPECT_EQ(saved.size(), programBytes.size());
  EXPECT_FALSE(saved == programBytes) << "the settings were not saved";
}

// A program file the user may not write (its mode, whatever its directory
// allows) is never replaced: the save goes into a new per-user file
// instead, without a message.  As another user (nobody, where the test runs
// as root) and as its owner with a mode that grants no writing.
TEST_F(Faults, SettingsSaveNeverReplacesAProgramTheUserMayNotWrite) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir / "bin");
  ASSERT_EQ(chmod((dir / "bin").c_str(), 0777), 0);
  const std::string program = CopyFinishedTestHost(dir, "bin/tev");
  ASSERT_FALSE(program.empty());
  ASSERT_EQ(chmod(program.c_str(), 0555), 0);
  const std::string before = ReadFile(program);
  struct stat original {};
  ASSERT_EQ(stat(program.c_str(), &original), 0);

  struct Case {
    const char* who;
    std::vector<std::string> prefix;  // the command that runs the program
  };
  std::vector<Case> cases = {{"the owner", {}}};
  if (geteuid() == 0) {
    cases.push_back({"another user", {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups"}});
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string config = dir / ("config" + std::to_string(n++));
    std::filesystem::create_directory(config);
    ASSERT_EQ(chmod(config.c_str(), 0777), 0);
    std::vector<std::string> args = c.prefix;
    args.insert(args.end(), {program, "/CW=1F"});
    const std::string command = args.front();
    args.erase(args.begin());
    RunResult result =
        test::Run(command, args, dir / "bin", "", {"XDG_CONFIG_HOME=" + config});
    EXPECT_EQ(result.exitCode, 2);  // the usage text: no list given
    EXPECT_EQ(Row(result, 22), "");
    const std::string saved = ReadFile(config + "/tev/settings");
    ASSERT_EQ(saved.size(), 351u);
    EXPECT_EQ(saved[6], '\x1F');
    struct stat after {};
    ASSERT_EQ(stat(program.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, original.st_ino) << "the program file was replaced";
    EXPECT_EQ(after.st_uid, original.st_uid);
    EXPECT_TRUE(ReadFile(program) == before);
    EXPECT_EQ(NamesIn(dir / "bin"), (std::vector<std::string>{"tev"}));
  }
}

// A settings save keeps the program file's extended attributes: its file
// capabilities (where the test may set them) and the user's own; and it
// adds none: the directory's default access list (here granting nobody
// writing) does not reach the program through the new copy.
TEST_F(Faults, SettingsSaveKeepsTheExtendedAttributes) {
  std::filesystem::create_directory(dir / "bin");
  const std::string program = CopyFinishedTestHost(dir, "bin/tev");
  ASSERT_FALSE(program.empty());
  struct AclEntry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    AclEntry entries[5] = {{0x01, 7, ~0u}, {0x02, 7, 65534}, {0x04, 5, ~0u}, {0x10, 7, ~0u},
                           {0x20, 5, ~0u}};
  } defaultAcl;
  const bool acl = setxattr((dir / "bin").c_str(), "system.posix_acl_default", &defaultAcl,
                            sizeof defaultAcl, 0) == 0;
  const std::string note = "kept across saves";
  if (setxattr(program.c_str(), "user.tev.note", note.data(), note.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  vfs_cap_data capability {};
  capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  capability.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
  const bool capabilities =
      setxattr(program.c_str(), "security.capability", &capability, sizeof capability, 0) == 0;
  auto attribute = [&](const char* name) {
    std::string value(256, '\0');
    ssize_t n = getxattr(program.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return value;
  };
  const std::string capabilityBefore = attribute("security.capability");
  struct stat original {};
  ASSERT_EQ(stat(program.c_str(), &original), 0);

  RunResult result = test::Run(program, {"/CW=1F"}, dir.path());
  EXPECT_EQ(result.exitCode, 2) << result.err;
  struct stat after {};
  ASSERT_EQ(stat(program.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, original.st_ino) << "the settings were not saved";
  EXPECT_EQ(after.st_mode, original.st_mode);
  EXPECT_EQ(attribute("user.tev.note"), note);
  if (capabilities) {
    EXPECT_FALSE(capabilityBefore.empty());
    EXPECT_TRUE(attribute("security.capability") == capabilityBefore) << "capabilities dropped";
  }
  if (acl) {
    EXPECT_EQ(attribute("system.posix_acl_access"), "") << "the program gained an access list";
  }
  EXPECT_EQ(NamesIn(dir / "bin"), (std::vector<std::string>{"tev"}));
}

// A signal that ends the program while a settings save writes its copy
// (held there by strace, which delays the copy's sync) leaves no copy
// behind, and the program file as it was.
TEST_F(Faults, ASignalDuringASettingsSaveLeavesNoCopy) {
  if (!FileExists("/usr/bin/strace")) GTEST_SKIP() << "no strace here";
  // A name of its own, so that the signal reaches no other test's program.
  const std::string program = CopyFinishedTestHost(dir, "tevsigsave");
  ASSERT_FALSE(program.empty());
  ASSERT_EQ(chmod(program.c_str(), 04755), 0);  // a copy left set-user-ID would be worst
  const std::string before = ReadFile(program);
  for (int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    Shell("cd " + dir.path() + " && (strace -f -o /dev/null -e trace=fsync " +
          "-e inject=fsync:delay_enter=1500000 ./tevsigsave /CW=1F >/dev/null 2>&1 &) ; sleep 0.5; " +
          "pkill -" + std::to_string(signal) + " -x tevsigsave; sleep 2");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"tevsigsave"}));
    EXPECT_TRUE(ReadFile(program) == before);
  }
}

// Makes a directory unwritable: immutable where the filesystem allows it,
// else a tmpfs remounted read-only.  Undone when the object dies.
class UnwritableDirectory {
 public:
  explicit UnwritableDirectory(const std::string& path) : path_(path) {
    int status = 0;
    Shell("chattr +i " + path + " 2>/dev/null", &status);
    if (status == 0) {
      how_ = kImmutable;
    } else if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
      how_ = kReadOnly;
    }
  }
  ~UnwritableDirectory() {
    if (how_ == kImmutable) Shell("chattr -i " + path_);
  }
  UnwritableDirectory(const UnwritableDirectory&) = delete;
  UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;
  bool done() const { return how_ != kNone; }

 private:
  enum { kNone, kImmutable, kReadOnly } how_ = kNone;
  std::string path_;
};

// A program directory that cannot be written (immutable, or a read-only
// file system) sends the save into the per-user file; a full one lets the
// copy fail, and the save says so.  Either way the program file stays
// intact, runnable, with nothing of a copy beside it.
TEST_F(Faults, SettingsSaveIntoAnUnwritableDirectory) {
  // Room for the finished test host of any build (sanitizer builds are large);
  // its own mount so that a read-only remount is possible.
  SmallDisk disk(dir / "bin", "size=64m");
  std::string program = CopyFinishedTestHost(dir, "bin/tev");
  ASSERT_FALSE(program.empty());
  const std::string before = ReadFile(program);
  const std::string config = dir / "config";
  auto expectIntact = [&] {
    EXPECT_EQ(ReadFile(program), before);
    RunResult again = test::Run(program, {}, dir.path());
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(Row(again, 24).find("Формат вызова"), std::string::npos);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "bin")) {
      entries += entry.path().filename() != "lost+found" && entry.path().filename() != "filler";
    }
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(NoTemporaryFiles(dir.path()));
  };
  if (disk.mounted()) {
    SCOPED_TRACE("a full disk");
    disk.Fill(4096);
    RunResult result = test::Run(program, {"/CW=1F"}, dir.path(), "", {"XDG_CONFIG_HOME=" + config});
    EXPECT_EQ(result.exitCode, 2);  // the usage text: no list given
    EXPECT_EQ(Row(result, 22), "Не открывается файл " + program);
    EXPECT_FALSE(FileExists(config));
    expectIntact();
    std::filesystem::remove(dir / "bin/filler");
  }
  {
    SCOPED_TRACE("an unwritable directory");
    UnwritableDirectory locked(dir / "bin");
    if (!locked.done()) GTEST_SKIP() << "no way to make a directory unwritable here";
    RunResult result = test::Run(program, {"/CW=1F"}, dir.path(), "", {"XDG_CONFIG_HOME=" + config});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(Row(result, 22), "");
    const std::string saved = ReadFile(config + "/tev/settings");
    ASSERT_EQ(saved.size(), 351u);
    EXPECT_EQ(saved[6], '\x1F');
    expectIntact();
  }
}

}  // namespace
}  // namespace tev::test
