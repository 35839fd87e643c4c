// The preview's worker threads: how many to start, and a loop that hands out
// numbered tasks to them.
#pragma once

#include <functional>

// Threads the preview spreads its work over: the CPUs this process may use,
// at least 1.
unsigned PreviewThreadCount();

// Runs task(0) .. task(count - 1), each exactly once, on up to threads
// threads (the calling thread among them). A task that throws stops the
// hand-out of further tasks; the function then returns false once every
// running task has ended. A thread that cannot be started leaves its share
// to the others.
bool RunPreviewTasks(unsigned count, unsigned threads, const std::function<void(unsigned)>& task);

// The same, the task also told which of the threads runs it (0 for the
// calling thread, below threads), so that it can keep buffers per thread.
bool RunPreviewTasksOnWorkers(unsigned count, unsigned threads,
                              const std::function<void(unsigned task, unsigned worker)>& task);
