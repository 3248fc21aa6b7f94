#include "base/processors.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace tev {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// The quota of one cgroup directory in processors (rounded up), 0 for none.
int QuotaOf(const std::string& dir, bool v2) {
  std::int64_t quota = -1;
  std::int64_t period = 0;
  if (v2) {
    std::ifstream in(dir + "/cpu.max");
    std::string max;
    if (!(in >> max >> period) || max == "max") return 0;
    quota = std::stoll(max);
  } else {
    std::ifstream quotaIn(dir + "/cpu.cfs_quota_us");
    std::ifstream periodIn(dir + "/cpu.cfs_period_us");
    if (!(quotaIn >> quota) || !(periodIn >> period)) return 0;
  }
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>((quota + period - 1) / period, 1 << 20));
}

// A mount of the cgroup hierarchy: where it is and which of its cgroups
// it shows at that point.
struct CgroupMount {
  std::string point;
  std::string root;
};

// The mount of the v2 hierarchy (v2) or of the v1 hierarchy with the cpu
// controller; an empty point when there is none.
CgroupMount FindMount(const CgroupFiles& files, bool v2) {
  for (const std::string& line : Lines(files.mountInfo)) {
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> before = Fields(line.substr(0, dash), ' ');
    const std::vector<std::string> after = Fields(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    if (v2 ? after[0] != "cgroup2" : after[0] != "cgroup") continue;
    if (!v2) {
      const std::vector<std::string> options = Fields(after[2], ',');
      if (std::find(options.begin(), options.end(), "cpu") == options.end()) continue;
    }
    return {files.root + before[4], before[3]};
  }
  return {};
}

}  // namespace

int CgroupCpuLimit(const CgroupFiles& files) {
  int limit = 0;
  for (const std::string& line : Lines(files.cgroup)) {
    // ID:CONTROLLERS:PATH; v2 has ID 0 and no controllers.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    if (!v2) {
      const std::vector<std::string> names = Fields(controllers, ',');
      if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
    }
    const CgroupMount mount = FindMount(files, v2);
    if (mount.point.empty()) continue;
    // The cgroup's path below what the mount shows (a container sees its
    // own cgroup as the mount's root).
    std::string path = line.substr(second + 1);
    if (mount.root != "/" && path.compare(0, mount.root.size(), mount.root) == 0) {
      path = path.substr(mount.root.size());
    }
    // From the cgroup up to the mount point, each level may limit it.
    for (;;) {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      const int quota = QuotaOf(mount.point + (path == "/" ? "" : path), v2);
      if (quota > 0) limit = limit == 0 ? quota : std::min(limit, quota);
      const std::size_t slash = path.rfind('/');
      if (path.empty() || path == "/" || slash == std::string::npos) break;
      path.erase(slash == 0 ? 1 : slash);
    }
  }
  return limit;
}

int UsableProcessors() {
  int processors = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
  const int quota = CgroupCpuLimit();
  if (quota > 0) processors = std::min(processors, quota);
  return std::max(processors, 1);
}

}  // namespace tev
