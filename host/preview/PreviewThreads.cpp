#include "host/preview/PreviewThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "system/SysCpuCount.h"

unsigned PreviewThreadCount() { return static_cast<unsigned>(std::max(1, Sys_UsableCpuCount())); }

namespace {

struct TaskQueue {
  std::atomic<unsigned> next{0};
  std::atomic<bool> failed{false};
};

void Drain(TaskQueue& queue, unsigned count, unsigned worker,
           const std::function<void(unsigned, unsigned)>& task) noexcept {
  for (;;) {
    if (queue.failed.load(std::memory_order_relaxed)) return;
    const unsigned i = queue.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) return;
    try {
      task(i, worker);
    } catch (...) {
      queue.failed.store(true);
      return;
    }
  }
}

// Starts up to helpers threads that each drain the queue; the calling thread
// drains it too, then joins them.
bool RunOnNewThreads(unsigned count, unsigned helpers, const std::function<void(unsigned, unsigned)>& task) {
  TaskQueue queue;
  std::vector<std::thread> workers;
  try {
    workers.reserve(helpers);
    for (unsigned t = 0; t < helpers; ++t) {
      workers.emplace_back([&queue, count, t, &task] { Drain(queue, count, t + 1, task); });
    }
  } catch (...) {
    // Fewer helpers than asked for: the ones started and this thread share
    // the tasks.
  }
  Drain(queue, count, 0, task);
  for (std::thread& w : workers) w.join();
  return !queue.failed.load();
}

}  // namespace

// Helper threads kept for the runs of one preview: starting and joining
// threads for every pass costs milliseconds on a busy machine, several
// times over.
struct PreviewWorkerPool {
  std::mutex mutex;
  std::condition_variable wake, done;
  std::vector<std::thread> helpers;
  // The run in progress; set under the mutex, read by the helpers it wakes.
  const std::function<void(unsigned, unsigned)>* task = nullptr;
  TaskQueue* queue = nullptr;
  unsigned count = 0;
  unsigned taking = 0;   // helpers 0 .. taking - 1 take part
  unsigned running = 0;  // of those, the ones not done yet
  std::uint64_t generation = 0;
  bool stop = false;
  std::atomic<bool> busy{false};  // a run is in progress: a nested one starts threads of its own

  void Serve(unsigned helper) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || generation != seen; });
      if (stop) return;
      seen = generation;
      if (helper >= taking) continue;
      const auto* const t = task;
      TaskQueue* const q = queue;
      const unsigned n = count;
      lock.unlock();
      Drain(*q, n, helper + 1, *t);
      lock.lock();
      if (--running == 0) done.notify_one();
    }
  }

  bool Run(unsigned n, unsigned threads, const std::function<void(unsigned, unsigned)>& fn) {
    TaskQueue q;
    {
      std::lock_guard<std::mutex> lock(mutex);
      task = &fn;
      queue = &q;
      count = n;
      taking = std::min<unsigned>(static_cast<unsigned>(helpers.size()), std::min(threads, n) - 1);
      running = taking;
      ++generation;
      busy = true;
    }
    wake.notify_all();
    Drain(q, n, 0, fn);
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return running == 0; });
    busy = false;
    return !q.failed.load();
  }
};

namespace {

// The open scope's pool. Atomic: a task on a helper that starts a run of its
// own reads it too.
std::atomic<PreviewWorkerPool*> gPool{nullptr};

}  // namespace

PreviewWorkerScope::PreviewWorkerScope(unsigned threads) {
  if (gPool.load() != nullptr || threads <= 1) return;
  try {
    pool_ = std::make_unique<PreviewWorkerPool>();
    pool_->helpers.reserve(threads - 1);
    for (unsigned h = 0; h + 1 < threads; ++h) {
      pool_->helpers.emplace_back([pool = pool_.get(), h] { pool->Serve(h); });
    }
  } catch (...) {
    // Fewer helpers, or none: the runs make do with what started.
    if (pool_ == nullptr) return;
  }
  gPool.store(pool_.get());
}

PreviewWorkerScope::~PreviewWorkerScope() {
  if (pool_ == nullptr) return;
  gPool.store(nullptr);
  {
    std::lock_guard<std::mutex> lock(pool_->mutex);
    pool_->stop = true;
  }
  pool_->wake.notify_all();
  for (std::thread& h : pool_->helpers) h.join();
}

bool RunPreviewTasks(unsigned count, unsigned threads, const std::function<void(unsigned)>& task) {
  return RunPreviewTasksOnWorkers(count, threads, [&task](unsigned i, unsigned) { task(i); });
}

bool RunPreviewTasksOnWorkers(unsigned count, unsigned threads,
                              const std::function<void(unsigned task, unsigned worker)>& task) {
  if (count == 0) return true;
  const unsigned helpers = std::min(threads, count) > 0 ? std::min(threads, count) - 1 : 0;
  PreviewWorkerPool* const pool = gPool.load();
  if (pool != nullptr && !pool->busy.load()) return pool->Run(count, std::max(1u, threads), task);
  return RunOnNewThreads(count, helpers, task);
}
