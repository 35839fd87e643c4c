#include "host/preview/PreviewThreads.h"

#include <algorithm>
#include <atomic>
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

}  // namespace

bool RunPreviewTasks(unsigned count, unsigned threads, const std::function<void(unsigned)>& task) {
  return RunPreviewTasksOnWorkers(count, threads, [&task](unsigned i, unsigned) { task(i); });
}

bool RunPreviewTasksOnWorkers(unsigned count, unsigned threads,
                              const std::function<void(unsigned task, unsigned worker)>& task) {
  TaskQueue queue;
  const unsigned helpers = std::min(threads, count) > 0 ? std::min(threads, count) - 1 : 0;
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
