// How many CPUs this process may keep busy at once: what every threaded path
// sizes itself by, so that a process confined by an affinity mask (taskset,
// a container's cpuset, a render-farm slot) or by a CPU quota (a cgroup's
// cpu.max) starts no more threads than it can run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "system/Export.h"

// The CPUs in the process's affinity mask, capped by the CPU quota of its
// cgroup where one applies (v2 cpu.max of its cgroup or any ancestor, or v1
// cpu.cfs_quota_us / cpu.cfs_period_us), rounded up; at least 1. Worked out
// on the first call (a few small file reads) and remembered, so later calls
// cost one load: an affinity or quota changed after the first call is not
// seen.
KVL_EXPORT int Sys_UsableCpuCount();

// The parts, for the tests and the first call.

// The CPUs a quota of quota microseconds per period allows, rounded up
// (0 when quota or period is not positive: no limit).
int SysCpuQuotaLimit(std::int64_t quota, std::int64_t period);

// The limit a cgroup v2 cpu.max text sets ("max 100000" or "150000 100000"),
// 0 for none or an unreadable text.
int SysCpuMaxLimit(std::string_view cpuMax);

// The tightest quota limit over the process's cgroups as the files under
// root describe them: root + "/proc/self/cgroup", the cgroup v2 hierarchy at
// root + "/sys/fs/cgroup" and the v1 cpu controller where
// root + "/proc/self/mountinfo" mounts it. 0 when no quota applies. The real
// system is root "".
int SysCpuQuotaFromFiles(const std::string& root);

// The CPUs in the process's affinity mask, at least 1.
int SysAffinityCpuCount();
