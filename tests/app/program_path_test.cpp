// Without the program's own path (no /proc here) settings cannot be saved
// and the help cannot be read; both say so and the run goes on.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace tev {
namespace {

TEST(ProgramPathTest, WithoutItSettingsAndHelpSaySo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime cannot start without /proc";
#endif
  test::TempDir dir;
  // A mount namespace of its own in which /proc is gone (needs root).
  test::RunResult probe = test::Run("/usr/bin/unshare",
                                    {"--mount", "--propagation", "private", "true"}, dir.path());
  if (probe.exitCode != 0) GTEST_SKIP() << "no mount namespace here (needs root)";
  test::RunResult run = test::Run(
      "/usr/bin/unshare",
      {"--mount", "--propagation", "private", "sh", "-c",
       "umount -l /proc && exec " + test::TestHostPath() + " /CW=1F /?"},
      dir.path());
  EXPECT_EQ(run.exitCode, 3);
  std::vector<std::string> rows = run.Rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[21],
            "Параметры действуют один раз. Для сохранения параметров нужен DOS 3.0 или выше");
  EXPECT_EQ(rows[23], "Доступ к подсказке возможен только под DOS 3.0 или выше");

  // The help asked for on standard output says so on standard error.
  test::RunResult plain = test::Run(
      "/usr/bin/unshare",
      {"--mount", "--propagation", "private", "sh", "-c",
       "umount -l /proc && exec " + test::TestHostPath() + " --help"},
      dir.path());
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.Messages(), "Доступ к подсказке возможен только под DOS 3.0 или выше\n");
}

}  // namespace
}  // namespace tev
