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

void Drain(TaskQueue& queue, unsigned count, const std::function<void(unsigned)>& task) noexcept {
  for (;;) {
    if (queue.failed.load(std::memory_order_relaxed)) return;
    const unsigned i = queue.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) return;
    try {
      task(i);
    } catch (...) {
      queue.failed.store(true);
      return;
    }
  }
}

}  // namespace

bool RunPreviewTasks(unsigned count, unsigned threads, const std::function<void(unsigned)>& task) {
  TaskQueue queue;
  const unsigned helpers = std::min(threads, count) > 0 ? std::min(threads, count) - 1 : 0;
  std::vector<std::thread> workers;
  try {
    workers.reserve(helpers);
    for (unsigned t = 0; t < helpers; ++t) {
      workers.emplace_back([&queue, count, &task] { Drain(queue, count, task); });
    }
  } catch (...) {
    // Fewer helpers than asked for: the ones started and this thread share
    // the tasks.
  }
  Drain(queue, count, task);
  for (std::thread& w : workers) w.join();
  return !queue.failed.load();
}
