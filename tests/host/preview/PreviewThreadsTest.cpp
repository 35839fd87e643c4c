// The preview's task runner: every task exactly once at any thread count,
// one task at a time per worker number, and a task that throws, on
// whichever thread, ends the run with false instead of taking the process
// down.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/preview/PreviewThreads.h"

namespace {

TEST(PreviewTasks, EveryTaskRunsOnceAtAnyThreadCount) {
  for (const unsigned threads : {1u, 2u, 7u, 64u}) {
    for (const unsigned count : {0u, 1u, 5u, 300u}) {
      std::vector<std::atomic<int>> runs(count);
      EXPECT_TRUE(RunPreviewTasks(count, threads, [&](unsigned i) { runs[i].fetch_add(1); }));
      for (unsigned i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, task " << i;
    }
  }
  EXPECT_GE(PreviewThreadCount(), 1u);
}

TEST(PreviewTasks, WorkersAreNumberedBelowTheThreadCount) {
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
  EXPECT_FALSE(outOfRange.load());
  EXPECT_FALSE(clash.load());
}

TEST(PreviewTasks, AThrowingTaskEndsTheRunWithFalse) {
  for (const unsigned threads : {1u, 4u}) {
    for (const unsigned failing : {0u, 37u, 99u}) {
      std::atomic<int> ran{0};
      const bool ok = RunPreviewTasks(100, threads, [&](unsigned i) {
        ran.fetch_add(1);
        if (i == failing) throw std::bad_alloc();
      });
      EXPECT_FALSE(ok) << threads << " threads, task " << failing;
      // Tasks are handed out in order, so every one before the failing one ran.
      EXPECT_GE(ran.load(), static_cast<int>(failing) + 1);
      if (threads == 1) {
        EXPECT_EQ(ran.load(), static_cast<int>(failing) + 1) << "no task after the failure";
      }
    }
  }
  EXPECT_FALSE(RunPreviewTasks(3, 2, [](unsigned) { throw std::runtime_error("any exception"); }));
}

}  // namespace
