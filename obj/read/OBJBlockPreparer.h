// Blocks prepared ahead of need on helper threads.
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
//
// Blocks come in kinds, one per block size (faces, vectors), each with its
// own allowance and its own ready blocks; the helpers serve them all. When a
// helper cannot get a block, no more are made: the reader allocates the
// blocks it needs itself, and fails only if it cannot.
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
  // Made by up to `helpers` threads (0: no block is ever made).
  explicit OBJBlockPreparer(unsigned helpers);
  // Stops the helpers and releases the blocks nobody took.
  ~OBJBlockPreparer();
  OBJBlockPreparer(const OBJBlockPreparer&) = delete;
  OBJBlockPreparer& operator=(const OBJBlockPreparer&) = delete;

  // A new kind of blocks of blockBytes each; call before any Allow.
  std::size_t AddKind(std::size_t blockBytes);
  // Lets up to `count` blocks of the kind be ready or in the making.
  void Allow(std::size_t kind, std::size_t count);
  // A ready block of the kind, zero-filled, to be released with std::free;
  // null when none is ready.
  void* Take(std::size_t kind);

 private:
  struct Kind {
    std::size_t blockBytes = 0;
    std::size_t allowed = 0;
    std::size_t pending = 0;  // being allocated or touched
    std::deque<void*> ready;
  };
  // A block whose pages are being touched, one 2 MiB stretch at a time.
  struct Making {
    char* block;
    std::size_t kind;
    std::size_t pieces;     // stretches the block reaches into
    std::size_t nextPiece;  // first piece no helper has taken
    std::size_t done;       // pieces touched
  };

  void Work();
  // Stops and joins every helper; the blocks stay.
  void StopHelpers();
  Making* WithPieceLeft();
  Kind* Wanting(std::size_t& index);
  // Both are called with the lock held, which they drop while working.
  void StartBlock(std::size_t kind, std::unique_lock<std::mutex>& lock);
  void TouchPiece(Making& making, std::unique_lock<std::mutex>& lock);
  void Finished(std::size_t kind, void* block);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Kind> kinds_;
  std::deque<Making> making_;
  unsigned waiting_ = 0;  // helpers asleep in Work
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace WavefrontOBJ
