// The finished program file: build/tev as built and after each strip form
// a packager's tools run keeps its markers where the program looks, its
// help, its settings saves and their read-back, and its debug link; and
// the packer's refusals, with nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_copies.h"

namespace tev::test {
namespace {

constexpr std::size_t kWindow = 64000;
constexpr std::size_t kListDirectory = 14;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string HelpFile() { return SourceDir() + "/help/tev-help.txt"; }

// The help as the program file holds it: CP866, page breaks included.
std::string PackedHelp() { return Cp(ReadFile(HelpFile())); }

std::size_t Occurrences(const std::string& bytes, const std::string& what, std::size_t& first) {
  std::size_t n = 0;
  first = std::string::npos;
  for (std::size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) {
    if (n++ == 0) first = at;
  }
  return n;
}

struct StripForm {
  const char* name;
  const char* command;  // run on the copy; empty: the copy as built
};

void PrintTo(const StripForm& form, std::ostream* out) { *out << form.name; }

class StrippedProgramTest : public ::testing::TestWithParam<StripForm> {};

TEST_P(StrippedProgramTest, KeepsMarkersHelpSettingsAndDebugLink) {
  TempDir dir;
  const std::string program = dir.CopyProgram();
  if (*GetParam().command != '\0') {
    int status = -1;
    Shell(std::string(GetParam().command) + " " + Quoted(program), &status);
    ASSERT_EQ(status, 0);
  }
  const std::string bytes = ReadFile(program);
  std::size_t init = 0;
  std::size_t help = 0;
  EXPECT_EQ(Occurrences(bytes, "Init", init), 1u);
  EXPECT_LE(bytes.size() - init, kWindow);
  EXPECT_EQ(bytes.compare(init, 5, "Init:"), 0);
  ASSERT_EQ(Occurrences(bytes, "HeLp", help), 1u);
  EXPECT_LE(bytes.size() - help, kWindow);
  const std::string packed = PackedHelp();
  EXPECT_EQ(bytes.compare(help + 5, packed.size() + 1, packed + '\0'), 0) << "the help is not whole";
  EXPECT_NE(Shell("readelf -p .gnu_debuglink " + Quoted(program)).find("tev.debug"),
            std::string::npos);

  // The help, by both requests, ends at its NUL byte whatever follows.
  std::string plain = packed;
  std::erase(plain, '\f');
  for (const char* request : {"--help", "/?"}) {
    RunResult shown = test::Run(program, {request}, dir.path());
    EXPECT_EQ(shown.exitCode, std::string(request) == "/?" ? 3 : 0) << request;
    EXPECT_TRUE(shown.out == plain) << request;
  }

  // A save goes into the copy, and the next run reads it: the list is found
  // only through the saved list directory.
  std::filesystem::create_directory(dir / "lists");
  WriteFile(dir / "lists/rules.tev", "/a/b/\r\n");
  WriteFile(dir / "in", "abc\n");
  EXPECT_EQ(test::Run(program, {"/P=" + dir / "lists/"}, dir.path()).exitCode, 2);
  const std::string saved = ReadFile(program);
  ASSERT_EQ(saved.size(), bytes.size());
  EXPECT_EQ(saved.substr(init + kListDirectory + 1, saved[init + kListDirectory]), dir / "lists/");
  RunResult used = test::Run(program, {"in", "out", "rules"}, dir.path());
  EXPECT_EQ(used.exitCode, 0) << used.err;
  EXPECT_EQ(ReadFile(dir / "out"), "bbc\n");
}

INSTANTIATE_TEST_SUITE_P(
    ProgramFile, StrippedProgramTest,
    ::testing::Values(StripForm{"AsBuilt", ""}, StripForm{"Strip", "strip"},
                      StripForm{"StripUnneeded", "strip --strip-unneeded"},
                      StripForm{"StripDebug", "objcopy --strip-debug"}),
    [](const ::testing::TestParamInfo<StripForm>& param) { return std::string(param.param.name); });

// The packer refuses what would make a program file the program cannot
// use, says why, and leaves nothing beside the output.
TEST(PackerTest, RefusalsSayWhyAndLeaveNothingBehind) {
  TempDir dir;
  const std::string stripped = dir / "stripped";
  int status = -1;
  Shell("objcopy --strip-all " + Quoted(TestHostPath()) + " " + Quoted(stripped), &status);
  ASSERT_EQ(status, 0);
  WriteFile(dir / "help-nul", std::string("ab\nc\0d\n", 7));
  WriteFile(dir / "help-long", "short\n" + std::string(80, 'x') + "\n");
  WriteFile(dir / "help-euro", "ab\xE2\x82\xAC\n");
  std::string huge;
  for (int i = 0; i < 1000; ++i) huge += std::string(70, 'h') + "\n";
  WriteFile(dir / "help-huge", huge);
  WriteFile(dir / "not-elf", "plain text, no program\n");
  const std::string help = HelpFile();
  struct Case {
    const char* what;
    std::string program;
    std::string help;
    std::string output;
    std::string message;  // the last line on standard error
  };
  const std::vector<Case> cases = {
      {"NUL in the help", stripped, dir / "help-nul", dir / "out",
       "help text: a NUL byte, which ends the help, at byte 4"},
      {"a long line", stripped, dir / "help-long", dir / "out",
       "help text: line 2 is longer than 79 characters"},
      {"outside code page 866", stripped, dir / "help-euro", dir / "out",
       "help text: character outside code page 866 at byte 2"},
      {"help beyond the window", stripped, dir / "help-huge", dir / "out",
       "the help lies outside the last 64000 bytes"},
      {"packed already", ProgramPath(), help, dir / "out",
       "the help marker occurs in the program or in the help text"},
      {"no program", dir / "not-elf", help, dir / "out", "objcopy could not add the help section"},
      {"no settings block", "/bin/true", help, dir / "out",
       "the settings marker occurs 0 times, not once"},
      {"no such program", dir / "none", help, dir / "out", "cannot read " + dir / "none"},
      {"no such help", stripped, dir / "none", dir / "out", "cannot read " + dir / "none"},
      {"no such directory", stripped, help, dir / "gone/out", "cannot write the program file"},
  };
  const std::vector<std::string> before = NamesIn(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult result = test::Run(PackerPath(), {c.program, c.help, c.output}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    const std::string last = "tev_pack: " + c.message + "\n";
    ASSERT_GE(result.err.size(), last.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last) << result.err;
    EXPECT_EQ(NamesIn(dir.path()), before);
  }
}

// A program running from the output does not keep the packer from
// finishing it: the new file takes the name, the running one keeps its own.
TEST(PackerTest, FinishesAProgramFileThatIsRunning) {
  TempDir dir;
  const std::string stripped = dir / "stripped";
  int status = -1;
  Shell("objcopy --strip-all " + Quoted(TestHostPath()) + " " + Quoted(stripped), &status);
  ASSERT_EQ(status, 0);
  const std::string output = dir / "tev";
  std::filesystem::copy_file("/bin/sleep", output);
  std::error_code ignored;
  const std::string pid = Shell(Quoted(output) + " 30 >/dev/null 2>&1 & echo $!");
  ASSERT_FALSE(pid.empty());
  const std::string running = "/proc/" + std::to_string(std::atoi(pid.c_str())) + "/exe";
  for (int i = 0; i < 100 && std::filesystem::read_symlink(running, ignored) != output; ++i) {
    usleep(20000);
  }
  ASSERT_EQ(std::filesystem::read_symlink(running, ignored), output) << "it does not run";
  RunResult packed = test::Run(PackerPath(), {stripped, HelpFile(), output}, dir.path());
  kill(static_cast<pid_t>(std::atoi(pid.c_str())), SIGKILL);
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  RunResult version = test::Run(output, {"--version"}, dir.path());
  EXPECT_EQ(version.out, "tev 1.0.0\n");
  struct stat st {};
  ASSERT_EQ(stat(output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"stripped", "tev"}));
}

}  // namespace
}  // namespace tev::test
