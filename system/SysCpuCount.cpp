/*
 * Works out how many threads the process can run at once, as the smaller of its affinity mask and
 * its cgroup CPU quota. Each usable line of the process's cgroup list leads to a folder, directly
 * for v2 or through the mount table for v1, and the limits from there up to the hierarchy's root
 * are merged into the tightest. Throughout the quota code 0 means no limit, so a missing or
 * malformed file drops out of the merge instead of failing.
 */
#include "system/SysCpuCount.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// A whole small file (a /proc or /sys entry), empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole text must be a number, so "max", "" and "5x" are refused. A minus sign is accepted: a
// v1 quota of -1 parses, and SysCpuQuotaLimit then takes it as no limit.
bool ParseInt64(std::string_view text, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The lower of two limits where 0 means none.
int Tighter(int a, int b) {
  // Without these two tests a plain minimum would let 0, no limit, win over a real one.
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  // The parts are views into text, which must outlive them. Empty fields are kept and an empty
  // text gives one empty part, so element 0 exists.
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// A quota set on a cgroup binds every cgroup below it, so the folders from
// the process's own cgroup up to the hierarchy's root are all read.
template <typename LimitOf>
int TightestUpwards(const std::string& mount, std::string_view cgroup, LimitOf limitOf) {
  int limit = 0;
  std::string path(cgroup);
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    limit = Tighter(limit, limitOf(mount + (path == "/" ? "" : path)));
    if (path.empty() || path == "/") return limit;
    const std::size_t slash = path.rfind('/');
    // Keeping one byte when the slash is at 0 leaves "/", so the mount folder itself is read last:
    // "/a/b" reads /a/b, then /a, then the root.
    path.resize(slash == std::string::npos || slash == 0 ? 1 : slash);
  }
}

int V2Limit(const std::string& folder) { return SysCpuMaxLimit(ReadSmallFile(folder + "/cpu.max")); }

int V1Limit(const std::string& folder) {
  std::int64_t quota = 0, period = 0;
  // The file's text is a temporary that lives to the end of this condition; a view of it kept in a
  // variable would dangle.
  if (!ParseInt64(Trimmed(ReadSmallFile(folder + "/cpu.cfs_quota_us")), quota)) return 0;
  if (!ParseInt64(Trimmed(ReadSmallFile(folder + "/cpu.cfs_period_us")), period)) return 0;
  return SysCpuQuotaLimit(quota, period);
}

// Where mountinfo mounts the v1 hierarchy that holds the cpu controller, and
// the cgroup path its root stands for (a container sees its own cgroup as /).
bool FindV1CpuMount(const std::string& mountinfo, std::string& mount, std::string& mountRoot) {
  std::istringstream lines(mountinfo);
  for (std::string line; std::getline(lines, line);) {
    // Optional fields vary in number before the dash, so the type and options are counted from it,
    // and the root and mount point from the line's start.
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string_view> tail = Split(std::string_view(line).substr(dash + 3), ' ');
    if (tail.size() < 3 || tail[0] != "cgroup") continue;
    bool cpu = false;
    // Whole options are compared, so "cpuset" or "cpuacct" alone does not match.
    for (std::string_view option : Split(tail[2], ',')) cpu = cpu || option == "cpu";
    if (!cpu) continue;
    const std::vector<std::string_view> head = Split(std::string_view(line).substr(0, dash), ' ');
    if (head.size() < 5) continue;
    mountRoot = std::string(head[3]);
    mount = std::string(head[4]);
    return true;
  }
  return false;
}

// The cgroup path below a v1 mount whose root stands for mountRoot.
std::string BelowMount(std::string_view cgroup, const std::string& mountRoot) {
  if (mountRoot == "/" || mountRoot.empty()) return std::string(cgroup);
  // With mountRoot "/box", "/box/job" becomes "/job", and "/box" becomes empty, which stands for
  // the mount folder.
  if (cgroup.substr(0, mountRoot.size()) == mountRoot) return std::string(cgroup.substr(mountRoot.size()));
  return "/";
}

}  // namespace

int SysCpuQuotaLimit(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  // Adding 1 for a remainder rounds up without a sum that could overflow: 150000 over 100000 gives
  // 1 + 1 = 2.
  const std::int64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
  // The cap keeps the cast within int.
  return cpus > 1 << 20 ? 1 << 20 : static_cast<int>(cpus);
}

int SysCpuMaxLimit(std::string_view cpuMax) {
  const std::vector<std::string_view> fields = Split(Trimmed(cpuMax), ' ');
  if (fields.size() != 2 || fields[0] == "max") return 0;
  std::int64_t quota = 0, period = 0;
  if (!ParseInt64(fields[0], quota) || !ParseInt64(fields[1], period)) return 0;
  return SysCpuQuotaLimit(quota, period);
}

int SysCpuQuotaFromFiles(const std::string& root) {
  const std::string cgroups = ReadSmallFile(root + "/proc/self/cgroup");
  int limit = 0;
  std::istringstream lines(cgroups);
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-id:controllers:path; v2 is "0::path".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string_view path = std::string_view(line).substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      limit = Tighter(limit, TightestUpwards(root + "/sys/fs/cgroup", path, V2Limit));
      continue;
    }
    bool cpu = false;
    for (std::string_view c : Split(controllers, ',')) cpu = cpu || c == "cpu";
    std::string mount, mountRoot;
    if (!cpu || !FindV1CpuMount(ReadSmallFile(root + "/proc/self/mountinfo"), mount, mountRoot)) continue;
    limit = Tighter(limit, TightestUpwards(root + mount, BelowMount(path, mountRoot), V1Limit));
  }
  return limit;
}

int SysAffinityCpuCount() {
  // Sets beyond the default 1024 CPUs are asked for at growing sizes.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const int result = sched_getaffinity(0, size, set);
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (result == 0) return count > 0 ? count : 1;
    // EINVAL means the kernel's mask is larger than this set, so only then is a doubled size worth
    // trying.
    if (errno != EINVAL) break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online < (1 << 20) ? static_cast<int>(online) : 1;
}

int Sys_UsableCpuCount() {
  // The static's initializer runs once, even when several threads make the first call together.
  static const int count = [] {
    const int affinity = SysAffinityCpuCount();
    int quota = 0;
    try {
      quota = SysCpuQuotaFromFiles("");
    } catch (...) {  // no memory for the texts: the mask alone
    }
    // A quota of 2 on 8 CPUs gives 2; a quota of 16, or 0, leaves 8.
    return quota > 0 && quota < affinity ? quota : affinity;
  }();
  return count;
}
