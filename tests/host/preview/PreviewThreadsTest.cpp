// The preview's task runner: every task exactly once at any thread count,
// one task at a time per worker number, and a task that throws, on
// whichever thread, ends the run with false instead of taking the process
// down.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/preview/PreviewThreads.h"

namespace {

// Each check runs on threads started for the run and on a scope's kept
// helpers (fewer, as many or more than the run asks for).
template <typename Check>
void WithAndWithoutScope(const Check& check) {
  for (const unsigned kept : {0u, 3u, 16u}) {
    std::optional<PreviewWorkerScope> scope;
    if (kept > 0) scope.emplace(kept);
    check(kept);
  }
}

TEST(PreviewTasks, EveryTaskRunsOnceAtAnyThreadCount) {
  WithAndWithoutScope([](unsigned kept) {
    for (const unsigned threads : {1u, 2u, 7u, 64u}) {
      for (const unsigned count : {0u, 1u, 5u, 300u}) {
        std::vector<std::atomic<int>> runs(count);
        EXPECT_TRUE(RunPreviewTasks(count, threads, [&](unsigned i) { runs[i].fetch_add(1); }));
        for (unsigned i = 0; i < count; ++i) {
          EXPECT_EQ(runs[i].load(), 1) << kept << " kept, " << threads << " threads, task " << i;
        }
      }
    }
  });
  EXPECT_GE(PreviewThreadCount(), 1u);
}

TEST(PreviewTasks, ARunInsideATaskStartsThreadsOfItsOwn) {
  const PreviewWorkerScope scope(4);
  std::atomic<int> inner{0};
  EXPECT_TRUE(RunPreviewTasks(
      3, 4, [&](unsigned) { EXPECT_TRUE(RunPreviewTasks(5, 2, [&](unsigned) { inner.fetch_add(1); })); }));
  EXPECT_EQ(inner.load(), 15);
}

TEST(PreviewTasks, WorkersAreNumberedBelowTheThreadCount) {
  WithAndWithoutScope([](unsigned kept) {
    // Per-thread buffers are indexed by the worker number: two tasks at once
    // on one number would share a buffer.
    std::vector<std::atomic<int>> busy(4);
    std::atomic<bool> clash{false}, outOfRange{false};
    EXPECT_TRUE(RunPreviewTasksOnWorkers(400, 4, [&](unsigned, unsigned worker) {
      if (worker >= 4) {
        outOfRange = true;
        return;
      }
      if (busy[worker].fetch_add(1) != 0) clash = true;
      for (int k = 0; k < 20; ++k) std::this_thread::yield();
      busy[worker].fetch_sub(1);
    }));
    EXPECT_FALSE(outOfRange.load()) << kept << " kept";
    EXPECT_FALSE(clash.load()) << kept << " kept";
  });
}

TEST(PreviewTasks, AThrowingTaskEndsTheRunWithFalse) {
  WithAndWithoutScope([](unsigned kept) {
    for (const unsigned threads : {1u, 4u}) {
      for (const unsigned failing : {0u, 37u, 99u}) {
        std::atomic<int> ran{0};
        const bool ok = RunPreviewTasks(100, threads, [&](unsigned i) {
          ran.fetch_add(1);
          if (i == failing) throw std::bad_alloc();
        });
        EXPECT_FALSE(ok) << kept << " kept, " << threads << " threads, task " << failing;
        // Tasks are handed out in order, so every one before the failing one ran.
        EXPECT_GE(ran.load(), static_cast<int>(failing) + 1);
        if (threads == 1) {
          EXPECT_EQ(ran.load(), static_cast<int>(failing) + 1) << "no task after the failure";
        }
      }
    }
    EXPECT_FALSE(RunPreviewTasks(3, 2, [](unsigned) { throw std::runtime_error("any exception"); }));
    // The kept helpers serve the next run as before.
    std::atomic<int> after{0};
    EXPECT_TRUE(RunPreviewTasks(50, 4, [&](unsigned) { after.fetch_add(1); }));
    EXPECT_EQ(after.load(), 50);
  });
}

}  // namespace
