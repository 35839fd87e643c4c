// The CPUs a process may use: the quota arithmetic, the cgroup files as the
// kernel lays them out (a fake tree in a scratch folder), and the reader
// starting no helper thread when the process is confined to one CPU.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/TestFiles.h"
#include "system/SysCpuCount.h"

namespace {

// The text holds a quota and a period, and the answer is their quotient rounded up, so 150000 over
// 100000 gives 2 and 50000 gives 1. Zero stands for no limit, not for no CPUs. A missing,
// negative, extra or half-numeric field also gives 0, while trailing newlines are tolerated.
TEST(SysCpuCount, QuotaTextsGiveTheCpusTheyAllowRoundedUp) {
  struct Case {
    const char* text;
    int cpus;
  } const cases[] = {
      {"max 100000\n", 0},
      {"100000 100000\n", 1},
      {"150000 100000", 2},
      {"50000 100000\n", 1},
      {"400000 100000\n", 4},
      {"1 100000\n", 1},
      {"", 0},
      {"garbage", 0},
      {"100000\n", 0},
      {"-1 100000\n", 0},
      {"100000 0\n", 0},
      {"100000 100000 7\n", 0},
      {"12x 100000\n", 0},
      {"200000 100000\n\n", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(SysCpuMaxLimit(c.text), c.cpus) << '"' << c.text << '"';
  EXPECT_EQ(SysCpuQuotaLimit(-1, 100000), 0);  // v1's "no quota"
  EXPECT_EQ(SysCpuQuotaLimit(250000, 100000), 3);
  // A quotient too large for an int is capped at 1048576 instead of wrapping.
  EXPECT_EQ(SysCpuQuotaLimit(INT64_MAX, 1), 1 << 20);
}

class CgroupTree : public ::testing::Test {
 protected:
  // The relative name starts with a slash and is joined as text, which keeps it below the scratch
  // root. The stream is a temporary, closed at the end of its statement, so the text is on disk
  // before the next Quota() call. A second Put to one name replaces the old text.
  void Put(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = root_.path() + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  int Quota() const { return SysCpuQuotaFromFiles(root_.path()); }

  kvltest::TempFolder root_{"cgroups"};
};

// The limit is the smallest quota on the path from the process's own cgroup up to the hierarchy's
// root. Here slot3 allows 2, farm 3 and the root 1, added step by step, so the answer goes from 3
// to 2 to 1.
TEST_F(CgroupTree, V2QuotaOfTheOwnCgroupOrAnyAncestorBinds) {
  Put("/proc/self/cgroup", "0::/farm/slot3\n");
  EXPECT_EQ(Quota(), 0) << "no cpu.max anywhere";
  Put("/sys/fs/cgroup/farm/slot3/cpu.max", "max 100000\n");
  Put("/sys/fs/cgroup/farm/cpu.max", "300000 100000\n");
  EXPECT_EQ(Quota(), 3) << "the parent's quota binds the child";
  Put("/sys/fs/cgroup/farm/slot3/cpu.max", "150000 100000\n");
  EXPECT_EQ(Quota(), 2) << "the tighter of the two";
  Put("/sys/fs/cgroup/cpu.max", "100000 100000\n");
  EXPECT_EQ(Quota(), 1) << "the hierarchy's root counts too";
}

// The cgroup line gives the path /job/task for the cpu controller, and the mountinfo line with the
// cpu option gives the folder that path hangs from. The task itself has no quota, so its parent's
// 200000 over 100000 decides: 2. Reading the memory mount as well would lower that to 1.
TEST_F(CgroupTree, V1QuotaIsReadWhereMountinfoMountsTheCpuController) {
  Put("/proc/self/cgroup", "5:memory:/job\n4:cpu,cpuacct:/job/task\n0::/\n");
  Put("/proc/self/mountinfo",
      "30 25 0:26 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n"
      "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n");
  Put("/sys/fs/cgroup/cpu,cpuacct/job/task/cpu.cfs_quota_us", "-1\n");
  Put("/sys/fs/cgroup/cpu,cpuacct/job/task/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Quota(), 0) << "-1 is no quota";
  Put("/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "200000\n");
  Put("/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Quota(), 2);
  // The memory controller's files are not a CPU quota.
  Put("/sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "100000\n");
  Put("/sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Quota(), 2);
}

// The mount's root field, /docker/abc, equals the cgroup path, so nothing of the path is left to
// append and the files lie at the mount point itself. Half a CPU rounds up to 1. Appending the
// whole path would find no file and give 0.
TEST_F(CgroupTree, AContainersOwnCgroupIsItsMountsRoot) {
  Put("/proc/self/cgroup", "4:cpu:/docker/abc\n");
  Put("/proc/self/mountinfo", "31 25 0:27 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n");
  Put("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "50000\n");
  Put("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Quota(), 1);
}

TEST_F(CgroupTree, MissingOrMalformedFilesMeanNoQuota) {
  EXPECT_EQ(Quota(), 0);
  Put("/proc/self/cgroup", "nonsense\n::\n0::\n");
  EXPECT_EQ(Quota(), 0);
  Put("/proc/self/cgroup", "4:cpu:/x\n");
  EXPECT_EQ(Quota(), 0) << "no mountinfo";
}

TEST(SysCpuCount, TheProcessGetsAtLeastOneAndNoMoreThanItsMask) {
  const int usable = Sys_UsableCpuCount();
  EXPECT_GE(usable, 1);
  EXPECT_LE(usable, SysAffinityCpuCount());
  EXPECT_EQ(Sys_UsableCpuCount(), usable);
}

// A model large enough for the chunked read path with helper threads.
std::string WriteLargeModel(const kvltest::TempFolder& folder) {
  std::string path = folder.File("large.obj");
  std::ofstream out(path);
  constexpr int kSide = 400;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) out << "v " << x << ".125 " << y << ".5 0.0625\n";
  }
  for (int k = 0; k < 3; ++k) {
    out << "g part" << k << "\n";
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // Vertices are numbered from 1 in rows of 401, so the quad at x = 0, y = 0 is 1 2 403 402,
        // in order around its edge. The last quad reaches 160801, which is exactly the number of
        // vertices written.
        const int a = y * (kSide + 1) + x + 1;
        out << "f " << a << ' ' << a + 1 << ' ' << a + kSide + 2 << ' ' << a + kSide + 1 << "\n";
      }
    }
  }
  return path;
}

// Threads of a process, from /proc; 0 once it is gone.
int ThreadsOf(pid_t pid) {
  // The error code overloads keep a process that ends during the listing from throwing; the loop
  // then just stops.
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

// Runs kvlhost loading path, confined to cpus CPUs of this process's mask
// (all of them for 0), and returns the most threads it was seen with.
int MostThreadsDuringLoad(const std::string& path, int cpus) {
  const pid_t child = fork();
  // The CPU mask survives execl, so kvlhost starts already confined. The child leaves by _exit,
  // which skips the exit handlers and stream buffers it copied from the test process; codes 3 and
  // 4 tell a failed mask from a failed exec.
  if (child == 0) {
    if (cpus > 0) {
      cpu_set_t allowed, chosen;
      CPU_ZERO(&chosen);
      sched_getaffinity(0, sizeof allowed, &allowed);
      for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
      }
      if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) _exit(3);
    }
    const std::string call = "LoadOBJFile " + path;
    execl(KVL_HOST_PATH, KVL_HOST_PATH, "-e", call.c_str(), static_cast<char*>(nullptr));
    _exit(4);
  }
  int most = 0;
  int status = 0;
  // The count is sampled about every 200 microseconds, so the result is a lower bound: a thread
  // that lives between two samples goes unseen. The model must be large enough to keep helpers
  // running across samples.
  while (waitpid(child, &status, WNOHANG) == 0) {
    most = std::max(most, ThreadsOf(child));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kvlhost status " << status;
  return most;
}

TEST(SysCpuCount, AReadConfinedToOneCpuStartsNoHelperThread) {
  const kvltest::TempFolder folder("cpu-read");
  const std::string path = WriteLargeModel(folder);
  EXPECT_EQ(MostThreadsDuringLoad(path, 1), 1);
  // The count can see helpers: a read free to use two CPUs starts them.
  if (SysAffinityCpuCount() < 2) GTEST_SKIP() << "one CPU only: the comparison read cannot start helpers";
  EXPECT_GT(MostThreadsDuringLoad(path, 2), 1);
}

}  // namespace
