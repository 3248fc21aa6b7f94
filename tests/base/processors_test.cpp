// The processors a run may use: the cgroup CPU quota read from fake trees
// of both cgroup versions, and from the kernel's own files in a cgroup made
// for the test.
#include "base/processors.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/process.h"

namespace tev {
namespace {

// Creates each missing directory on the way to the file, then writes it. mkdir's result is ignored
// because the upper directories usually exist already.
void Put(const std::string& path, const std::string& text) {
  std::string dir = path.substr(0, path.rfind('/'));
  // The search starts at index 2, past the leading slash. For "/t/a/f" it makes "/t", then finds
  // no further slash, so substr takes the whole "/t/a" and the loop ends.
  for (std::size_t at = 1; at != std::string::npos;) {
    at = dir.find('/', at + 1);
    mkdir(dir.substr(0, at).c_str(), 0755);
  }
  test::WriteFile(path, text);
}

struct QuotaCase {
  const char* name;
  std::string cgroup;     // /proc/self/cgroup
  std::string mountInfo;  // /proc/self/mountinfo
  std::vector<std::pair<std::string, std::string>> files;  // below the fake root
  // The expected CgroupCpuLimit, in whole processors; 0 stands for no limit.
  int limit;
};

TEST(Processors, CgroupQuotaOfBothVersions) {
  const std::string v2Mount = "30 20 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  const std::string v1Mount =
      "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
      "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
      "38 36 0:34 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
  // A limit is quota divided by period, rounded up: 250000 / 100000 is 2.5 and gives 3. In the
  // parent case the job's own 4 loses to its parent's 1.5, which gives 2.
  const QuotaCase cases[] = {
      {"v2 without a quota", "0::/user.slice\n", v2Mount,
       {{"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}}, 0},
      {"v2 quota rounded up", "0::/job\n", v2Mount,
       {{"/sys/fs/cgroup/job/cpu.max", "250000 100000\n"}}, 3},
      {"v2 the tighter parent", "0::/a/b\n", v2Mount,
       {{"/sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "150000 100000\n"}}, 2},
      {"v2 a container seeing its cgroup as the root", "0::/\n",
       "30 20 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 1},
      {"v1 quota", "5:memory:/x\n4:cpu,cpuacct:/x\n", v1Mount,
       {{"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "600000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}}, 6},
      {"v1 no quota (-1)", "4:cpu,cpuacct:/x\n", v1Mount,
       {{"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}}, 0},
      {"v1 without the cpu controller mounted", "4:cpu,cpuacct:/x\n",
       "38 36 0:34 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n", {}, 0},
      {"nothing readable", "", "", {}, 0},
  };
  for (const QuotaCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // The last member is put before the mount points named in mountinfo, so lookups land in the
    // temporary tree and not in the machine's own /sys.
    CgroupFiles files{dir / "cgroup", dir / "mountinfo", dir.path()};
    test::WriteFile(files.cgroup, c.cgroup);
    test::WriteFile(files.mountInfo, c.mountInfo);
    for (const auto& [path, text] : c.files) Put(dir.path() + path, text);
    EXPECT_EQ(CgroupCpuLimit(files), c.limit);
  }
}

// The affinity mask counts, and a real cgroup quota limits it further.
TEST(Processors, AffinityAndARealQuota) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // With a quota in force the count may be below the affinity mask, so equality is checked only
  // without one.
  if (CgroupCpuLimit() == 0) {
    EXPECT_EQ(UsableProcessors(), CPU_COUNT(&set));
  }
  // A child narrows its own affinity, so the test process keeps its full mask for the checks
  // below.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // One processor by affinity.
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor of the inherited mask, since processor 0 may not be in it.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    _exit(sched_setaffinity(0, sizeof one, &one) == 0 && UsableProcessors() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);

  // A v1 cpu cgroup of its own, where the machine lets the test make one.
  const std::string group = "/sys/fs/cgroup/cpu/tev-processors-test-" + std::to_string(getpid());
  if (mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "no cpu cgroup can be made here";
  std::ofstream(group + "/cpu.cfs_period_us") << "100000\n";
  std::ofstream(group + "/cpu.cfs_quota_us") << "150000\n";
  // Only the child joins the group, so the test process is never throttled.
  const pid_t limited = fork();
  ASSERT_GE(limited, 0);
  if (limited == 0) {
    // The child must be in the group before the next line reads the limit.
    std::ofstream(group + "/tasks") << getpid() << "\n" << std::flush;
    // 150000 / 100000 is 1.5, rounded up to 2; min covers a mask of one processor.
    _exit(CgroupCpuLimit() == 2 && UsableProcessors() == std::min(2, CPU_COUNT(&set)) ? 0 : 1);
  }
  ASSERT_EQ(waitpid(limited, &status, 0), limited);
  // A cgroup can be removed only once no process is left in it, hence after waitpid.
  rmdir(group.c_str());
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tev
