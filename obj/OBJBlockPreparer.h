// Blocks prepared ahead of need on helper threads.
//
// A large model's faces take about a kilobyte each, so loading one touches
// hundreds of thousands of fresh pages, and each first touch traps into the
// kernel, which finds and clears a page. The helpers allocate blocks (zero-
// filled, from calloc) and touch every page of them, several helpers to a
// block (each in its own 2 MiB stretch, which the kernel locks apart), so
// that the reader's writes into a block it takes from here find their pages
// in place. A helper allocates all the blocks a kind may have ahead at once,
// before any of them is touched: each allocation maps memory, which makes
// the kernel stop the page faults of the mapping it joins, so many of them
// in the middle of the touching would hold every helper up. A block is handed over only when it is complete;
// its bytes are zero either way, so what the reader builds does not depend on whether a block came from here.
//
// Blocks come in kinds, one per block size (faces, vectors), each with its
// own allowance and its own ready blocks; the helpers serve them all. When a
// helper cannot get a block, no more are made: the reader allocates the
// blocks it needs itself, and fails only if it cannot.
#pragma once

#include <atomic>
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
  // Stops and joins every helper, leaving a block half touched; the blocks
  // stay until the destructor. Called again, does nothing.
  void StopHelpers();
  OBJBlockPreparer(const OBJBlockPreparer&) = delete;
  OBJBlockPreparer& operator=(const OBJBlockPreparer&) = delete;

  // A new kind of blocks of blockBytes each; call before any Allow.
  std::size_t AddKind(std::size_t blockBytes);
  // Lets up to `count` blocks of the kind be ready or in the making.
  void Allow(std::size_t kind, std::size_t count);
  // A ready block of the kind, zero-filled, to be released with std::free.
  // When none is ready but some are being touched, the caller touches their
  // pieces beside the helpers and takes the first that is complete: that is
  // sooner than touching a block of its own alone. Null when no block of the
  // kind is ready or in the making, or when the one left is a single piece
  // that a helper is touching.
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
  Making* WithPieceLeft();
  // The first block of the kind in the making (with a piece no thread has
  // taken, if withPieceLeft); null when there is none.
  Making* MakingOf(std::size_t kind, bool withPieceLeft = false);
  Kind* Wanting(std::size_t& index);
  // These are called with the lock held, which they drop while working.
  void StartBlocks(std::size_t kind, std::unique_lock<std::mutex>& lock);
  void TouchPiece(Making& making, std::unique_lock<std::mutex>& lock);
  void Finished(std::size_t kind, void* block);
  // Pops the first ready block of the kind; null when there is none.
  void* PopReady(Kind& kind);

  std::mutex mutex_;
  std::condition_variable wake_;
  // The reader waits here for a block it helped touch to be complete.
  std::condition_variable finished_;
  bool readerWaiting_ = false;
  std::deque<Kind> kinds_;
  std::deque<Making> making_;
  unsigned waiting_ = 0;  // helpers asleep in Work
  // Read by helpers while they touch pages, so that a stop need not wait
  // for a whole piece.
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> helpers_;
};

}  // namespace WavefrontOBJ
