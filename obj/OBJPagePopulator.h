// Backs freshly allocated block memory with pages on helper threads, while
// the reader goes on parsing.
//
// A large model's faces take about a kilobyte each, so loading one touches
// hundreds of thousands of fresh pages; each first touch traps into the
// kernel, which finds and clears a page. Asking the kernel to do that ahead
// (madvise MADV_POPULATE_WRITE) from other threads takes that work off the
// reading thread. The helpers never read or write the memory themselves:
// populating leaves the bytes as they are (zero), so the reader's results
// do not depend on whether, or when, a helper got to a page.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace WavefrontOBJ {

class OBJPagePopulator {
 public:
  // Starts up to `threads` helpers; with 0, or where the kernel cannot
  // populate, Populate does nothing.
  explicit OBJPagePopulator(unsigned threads);
  // Drops what is still queued and waits for the helpers.
  ~OBJPagePopulator();
  OBJPagePopulator(const OBJPagePopulator&) = delete;
  OBJPagePopulator& operator=(const OBJPagePopulator&) = delete;

  // Queues the whole pages inside [start, start + bytes). The memory must stay
  // allocated until this object is destroyed.
  void Populate(void* start, std::size_t bytes);

 private:
  struct Range {
    char* start;
    std::size_t bytes;
  };
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Range> queue_;
  bool stopping_ = false;
  bool unsupported_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace WavefrontOBJ
