// A read whose memory runs out, at every allocation in turn: each of the
// program's allocations (operator new, replaced below for the whole test
// program) and each block the library takes from its allocator
// (gOBJBlockGranted), on the reading thread and on the helper threads alike.
// Every such read must end with false and the out-of-memory text, or, when
// the refused allocation was one the read could do without (a block prepared
// ahead), with the whole model; never with a crash, a leak or a helper
// thread still running.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "obj/OBJBlockArray.h"
#include "obj/OBJModel.h"
#include "obj/read/OBJReadTuning.h"
#include "support/AddressSanitizer.h"
#include "tests/obj/OBJTestSupport.h"
#include "tests/obj/OracleCompare.h"

using namespace WavefrontOBJ;

namespace {

// While counting, allocation number sFailAt (from 1) fails, once.
std::atomic<bool> sCounting{false};
std::atomic<long> sAllocations{0};
std::atomic<long> sFailAt{0};
std::atomic<bool> sRefused{false};
// Allocations from operator new not yet released, over the whole program.
std::atomic<long> sLive{0};

bool Refuse() {
  if (!sCounting.load(std::memory_order_relaxed)) return false;
  const long number = sAllocations.fetch_add(1) + 1;
  if (number != sFailAt.load()) return false;
  sRefused = true;
  return true;
}

void* Allocate(std::size_t bytes) {
  if (Refuse()) return nullptr;
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) ++sLive;
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  --sLive;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t bytes) {
  if (void* p = Allocate(bytes)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
  if (void* p = Allocate(bytes)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

std::size_t ThreadCount() {
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task");
       it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

// The threads of the process once those that were joined are gone: a joined
// thread can stay listed for a moment after it ended.
std::size_t ThreadCountSettled(std::size_t expected) {
  std::size_t n = ThreadCount();
  for (int i = 0; i < 200 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadCount();
  }
  return n;
}

// A model with small blocks, so that a small file needs many.
std::unique_ptr<OBJModel> SmallBlockModel() {
  auto model = std::make_unique<OBJModel>(true);
  delete model->vertices;
  delete model->normals;
  delete model->textureCoords;
  delete model->faces;
  model->vertices = new OBJVectorArray(32);
  model->normals = new OBJVectorArray(32);
  model->textureCoords = new OBJVectorArray(32);
  model->faces = new OBJFaceArray(16);
  return model;
}

// Every line kind that allocates: vectors, faces in groups with materials,
// smoothing groups; long enough for a few dozen chunks.
std::string GridText(int n) {
  std::string text = "mtllib lib.mtl\n";
  char line[128];
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      std::snprintf(line, sizeof line, "v %d.5 %d.25 0.125\nvt 0.%d 0.%d\n", i, j, i, j);
      text += line;
    }
  }
  for (int j = 0; j < n; ++j) {
    text += "g row" + std::to_string(j) + " all\ns " + std::to_string(j % 3) + "\n";
    text += j % 2 == 0 ? "usemtl skin\n" : "usemtl nothere\n";
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
      text += line;
    }
  }
  return text;
}

struct Run {
  bool ok = false;
  bool refused = false;
  long allocations = 0;
  std::string difference;  // from the model read without a failure
  std::string message;
};

Run ReadFailingAt(long failAt, const std::string& path, const OBJReadTuning& tuning,
                  const OBJModel* reference) {
  Run run;
  auto model = SmallBlockModel();
  sAllocations = 0;
  sFailAt = failAt;
  sRefused = false;
  gOBJBlockGranted = [](std::size_t) { return !Refuse(); };
  sCounting = true;
  run.ok = OBJReadModel(*model, path, false, tuning);
  sCounting = false;
  gOBJBlockGranted = nullptr;
  run.refused = sRefused;
  run.allocations = sAllocations;
  run.message = model->message;
  if (run.ok && reference != nullptr) run.difference = oracle::ModelDiff()(*reference, *model);
  return run;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void ExpectEveryAllocationFailing(const OBJReadTuning& tuning, int gridSize) {
  // Counted before any read: a helper just joined can stay listed a moment.
  const std::size_t threads = ThreadCount();
  kvltest::TempFolder dir;
  dir.Create("lib.mtl", "newmtl skin\nKd 1 0.5 0\n");
  const std::string path = dir.Create("grid.obj", GridText(gridSize));
  auto reference = SmallBlockModel();
  ASSERT_TRUE(OBJReadModel(*reference, path, false, tuning));
  const Run dry = ReadFailingAt(0, path, tuning, reference.get());
  ASSERT_TRUE(dry.ok);
  ASSERT_EQ(dry.difference, "");
  ASSERT_GT(dry.allocations, 50);

  long failed = 0;
  for (long n = 1; n <= dry.allocations; ++n) {
    const long live = sLive;
    bool ok = false, refused = false;
    std::string message, difference;
    message.reserve(4096);
    difference.reserve(4096);
    {
      const Run run = ReadFailingAt(n, path, tuning, reference.get());
      ok = run.ok;
      refused = run.refused;
      message.assign(run.message, 0, 4000);
      difference.assign(run.difference, 0, 4000);
    }
    const long after = sLive;
    if (ok) {
      // Only a block prepared ahead may be refused without failing the read.
      EXPECT_EQ(difference, "") << "allocation " << n;
    } else {
      ++failed;
      EXPECT_TRUE(refused) << "allocation " << n;
      EXPECT_EQ(message.rfind("Out of memory at (", 0), 0u) << "allocation " << n << ": " << message;
      EXPECT_TRUE(EndsWith(message, ") in " + path + "\n")) << "allocation " << n << ": " << message;
    }
    // The two texts are the only allocations left from the read.
    EXPECT_EQ(after, live + 2) << "allocation " << n << " leaked";
    EXPECT_EQ(ThreadCountSettled(threads), threads) << "allocation " << n << " left a thread running";
  }
  // Most allocations are the read's own; the rest are blocks made ahead,
  // for all the faces the samples promise and a few vectors, as many as the
  // helpers get to before the read ends.
  EXPECT_GT(failed, dry.allocations / 2);
}

// The path of large files on a small one: chunks of two line pieces, with
// the helpers given.
OBJReadTuning ChunkedTuning(unsigned parseHelpers, unsigned preparingHelpers) {
  OBJReadTuning tuning;
  tuning.largeFileSize = 0;
  tuning.chunkSize = 2048;
  tuning.chunkSlots = 3;
  tuning.parseHelpers = parseHelpers;
  tuning.preparingHelpers = preparingHelpers;
  return tuning;
}

TEST(OBJReadOutOfMemory, EveryAllocationOfAChunkedReadFailingInTurn) {
  ExpectEveryAllocationFailing(ChunkedTuning(2, 1), 16);
}

// The same chunks cut and parsed on the reading thread, with no helper.
TEST(OBJReadOutOfMemory, EveryAllocationOfAChunkedReadOnTheReadingThreadFailingInTurn) {
  ExpectEveryAllocationFailing(ChunkedTuning(0, 0), 16);
}

TEST(OBJReadOutOfMemory, EveryAllocationOfALineByLineReadFailingInTurn) {
  ExpectEveryAllocationFailing(OBJDefaultReadTuning(), 8);
}

}  // namespace

// The same with the system's own limit: a child process whose address space
// is capped part-way through a large file, read as real reads divide it.
// AddressSanitizer reserves terabytes of address space, so only the plain
// build can run under an address-space limit.
#if !defined(KVL_ADDRESS_SANITIZER)
namespace {

std::size_t VirtualBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

TEST(OBJReadOutOfMemory, LargeFileBeyondTheAddressSpaceLimit) {
  kvltest::TempFolder dir;
  std::string text;
  const int n = 600;  // 360,000 quads, about 17 MB
  char line[96];
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      std::snprintf(line, sizeof line, "v %d.5 %d.25 0.125\n", i, j);
      text += line;
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1;
      std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, a + 1, a + n + 2, a + n + 1);
      text += line;
    }
  }
  ASSERT_GE(text.size(), std::size_t{8} << 20);
  const std::string path = dir.Create("grid.obj", text);
  text = std::string();
  const std::string reportPath = dir.File("report.txt");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The faces alone need some 380 MB; the read gets a quarter of that.
    const rlim_t cap = VirtualBytes() + (std::size_t{100} << 20);
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    bool ok = true;
    std::string message;
    {
      OBJModel model(true);
      ok = model.read(path, false);
      message = model.message;
    }
    std::FILE* report = std::fopen(reportPath.c_str(), "w");
    if (report != nullptr) {
      std::fwrite(message.data(), 1, message.size(), report);
      std::fclose(report);
    }
    ::_exit(ok ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the read ended with signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the read succeeded within the limit; 3: no limit";
  const std::string message = objtest::ReadAll(reportPath);
  EXPECT_EQ(message.rfind("Out of memory at (", 0), 0u) << message;
  EXPECT_TRUE(EndsWith(message, ") in " + path + "\n")) << message;
}

}  // namespace
#endif
