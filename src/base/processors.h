// The processors the process may use: those of its affinity mask, and no
// more than its cgroup's CPU quota allows (the quota over the period,
// rounded up, the smallest along the cgroup's path to its mount's root).
// Both cgroup versions are read: v2's cpu.max and v1's cpu.cfs_quota_us
// with cpu.cfs_period_us.  What cannot be read sets no limit.
#pragma once

#include <string>

namespace tev {

// Where the cgroup facts are read; tests point them at a tree of their own
// (root is put before every mount point the mount table names).
struct CgroupFiles {
  std::string cgroup = "/proc/self/cgroup";
  std::string mountInfo = "/proc/self/mountinfo";
  std::string root;
};

// The processors the cgroup CPU quota allows, 0 when no quota applies.
int CgroupCpuLimit(const CgroupFiles& files = {});

// The processors of the affinity mask (the machine's when the mask cannot
// be read), at most the cgroup's limit; at least 1.
int UsableProcessors();

}  // namespace tev
