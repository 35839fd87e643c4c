// Face blocks prepared ahead of need on helper threads.
//
// A large model's faces take about a kilobyte each, so loading one touches
// hundreds of thousands of fresh pages, and each first touch traps into the
// kernel, which finds and clears a page. The helpers allocate blocks (zero-
// filled, from calloc) and touch every page of them, several helpers to a
// block (each in its own 2 MiB stretch, which the kernel locks apart), so
// that the reader's writes into a block it takes from here find their pages
// in place. A block is handed over only when it is complete; its bytes are
// zero either way, so what the reader builds does not depend on whether a
// block came from here.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace WavefrontOBJ {

class OBJBlockPreparer {
 public:
  // Blocks of blockBytes each, made by up to `helpers` threads (0: none are
  // ever made).
  OBJBlockPreparer(std::size_t blockBytes, unsigned helpers);
  // Stops the helpers and releases the blocks nobody took.
  ~OBJBlockPreparer();
  OBJBlockPreparer(const OBJBlockPreparer&) = delete;
  OBJBlockPreparer& operator=(const OBJBlockPreparer&) = delete;

  // Lets up to `count` blocks be ready or in the making at a time.
  void Allow(std::size_t count);
  // A ready block, zero-filled, to be released with std::free; null when
  // none is ready.
  void* Take();

 private:
  // A block whose pages are being touched, one 2 MiB stretch at a time.
  struct Making {
    char* block;
    std::size_t pieces;     // stretches the block reaches into
    std::size_t nextPiece;  // first piece no helper has taken
    std::size_t done;       // pieces touched
  };

  void Work();
  Making* WithPieceLeft();
  // Both are called with the lock held, which they drop while working.
  void StartBlock(std::unique_lock<std::mutex>& lock);
  void TouchPiece(Making& making, std::unique_lock<std::mutex>& lock);

  std::size_t blockBytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<void*> ready_;
  std::deque<Making> making_;
  std::size_t allocating_ = 0;
  std::size_t allowed_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace WavefrontOBJ
