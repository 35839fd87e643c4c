// The preview's worker threads: how many to start, and a loop that hands out
// numbered tasks to them.
#pragma once

#include <functional>
#include <memory>

// Threads the preview spreads its work over: the CPUs this process may use,
// at least 1.
unsigned PreviewThreadCount();

// Runs task(0) .. task(count - 1), each exactly once, on up to threads
// threads (the calling thread among them), the helpers of the open
// PreviewWorkerScope when there is one, else threads started for the run. A task that throws stops the
// hand-out of further tasks; the function then returns false once every
// running task has ended. A thread that cannot be started leaves its share
// to the others.
bool RunPreviewTasks(unsigned count, unsigned threads, const std::function<void(unsigned)>& task);

// The same, the task also told which of the threads runs it (0 for the
// calling thread, below threads), so that it can keep buffers per thread.
bool RunPreviewTasksOnWorkers(unsigned count, unsigned threads,
                              const std::function<void(unsigned task, unsigned worker)>& task);

struct PreviewWorkerPool;

// Keeps threads - 1 helper threads for the task runs its opening thread
// makes until it closes (one scope at a time: a scope opened inside another
// does nothing). Runs must come from the opening thread, one at a time.
class PreviewWorkerScope {
 public:
  explicit PreviewWorkerScope(unsigned threads);
  ~PreviewWorkerScope();
  PreviewWorkerScope(const PreviewWorkerScope&) = delete;
  PreviewWorkerScope& operator=(const PreviewWorkerScope&) = delete;

 private:
  std::unique_ptr<PreviewWorkerPool> pool_;
};
