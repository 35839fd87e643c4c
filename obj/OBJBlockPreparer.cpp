#include "obj/OBJBlockPreparer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>

#include "obj/OBJBlockArray.h"

namespace WavefrontOBJ {

namespace {

// One page table maps 2 MiB; helpers touching different ones do not wait for
// each other's page-table lock.
constexpr std::uintptr_t kStretch = std::uintptr_t{2} << 20;

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Pages touched between two looks at the stop flag.
constexpr std::size_t kPagesBetweenStops = 64;

// Writes a zero into every page of [begin, end): the block is zero already,
// so only the pages change hands. Gives up when stop is set.
void TouchPages(char* begin, char* end, const std::atomic<bool>& stop) {
  const std::size_t page = PageSize();
  volatile char* at = begin;
  for (std::size_t n = 0; at < end; at += page) {
    if (++n % kPagesBetweenStops == 0 && stop.load(std::memory_order_relaxed)) return;
    *at = 0;
  }
  if (end > begin) *static_cast<volatile char*>(end - 1) = 0;
}

}  // namespace

OBJBlockPreparer::OBJBlockPreparer(unsigned helpers) {
  helpers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers only means more page faults on the reader
    } catch (const std::bad_alloc&) {
      // Out of memory: the read fails, and no helper outlives the preparer.
      StopHelpers();
      throw;
    }
  }
}

void OBJBlockPreparer::StopHelpers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
}

OBJBlockPreparer::~OBJBlockPreparer() {
  StopHelpers();
  for (Kind& kind : kinds_) {
    for (void* block : kind.ready) std::free(block);
  }
  for (const Making& making : making_) std::free(making.block);
}

std::size_t OBJBlockPreparer::AddKind(std::size_t blockBytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Kind kind;
  kind.blockBytes = blockBytes;
  kinds_.push_back(kind);
  return kinds_.size() - 1;
}

void OBJBlockPreparer::Allow(std::size_t kind, std::size_t count) {
  if (helpers_.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Kind& k = kinds_[kind];
    const bool more = count > k.allowed;
    k.allowed = count;
    // Waking a helper costs the reader time: only when there is work.
    if (!more || waiting_ == 0 || k.ready.size() + k.pending >= count) return;
  }
  wake_.notify_all();
}

void* OBJBlockPreparer::PopReady(Kind& kind) {
  if (kind.ready.empty()) return nullptr;
  void* block = kind.ready.front();
  kind.ready.pop_front();
  return block;
}

void* OBJBlockPreparer::Take(std::size_t kind) {
  if (helpers_.empty()) return nullptr;
  void* block = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Kind& k = kinds_[kind];
    while ((block = PopReady(k)) == nullptr) {
      // Once the helpers stop, a block in the making may never be complete.
      Making* making = stopping_ ? nullptr : MakingOf(kind);
      if (making == nullptr) return nullptr;
      if (Making* withPiece = MakingOf(kind, true)) {
        TouchPiece(*withPiece, lock);
        continue;
      }
      // A block of one piece is cheaper to make than to wait for: the
      // helper on it may be held up.
      if (making->pieces == 1) return nullptr;
      // Every piece is being touched: the block is complete soon.
      readerWaiting_ = true;
      finished_.wait(lock);
      readerWaiting_ = false;
    }
    // Waking a helper costs the reader time: only when there is work.
    if (waiting_ == 0 || k.ready.size() + k.pending >= k.allowed) return block;
  }
  wake_.notify_one();  // room for another block ahead
  return block;
}

OBJBlockPreparer::Making* OBJBlockPreparer::WithPieceLeft() {
  for (Making& making : making_) {
    if (making.nextPiece < making.pieces) return &making;
  }
  return nullptr;
}

OBJBlockPreparer::Making* OBJBlockPreparer::MakingOf(std::size_t kind, bool withPieceLeft) {
  for (Making& making : making_) {
    if (making.kind == kind && (!withPieceLeft || making.nextPiece < making.pieces)) {
      return &making;
    }
  }
  return nullptr;
}

OBJBlockPreparer::Kind* OBJBlockPreparer::Wanting(std::size_t& index) {
  for (index = 0; index < kinds_.size(); ++index) {
    Kind& kind = kinds_[index];
    if (kind.ready.size() + kind.pending < kind.allowed) return &kind;
  }
  return nullptr;
}

void OBJBlockPreparer::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Making* making = nullptr;
    std::size_t wanting = 0;
    ++waiting_;
    wake_.wait(lock, [&] {
      if (stopping_) return true;
      making = WithPieceLeft();
      return making != nullptr || Wanting(wanting) != nullptr;
    });
    --waiting_;
    if (stopping_) return;
    if (making != nullptr) {
      TouchPiece(*making, lock);
    } else {
      StartBlocks(wanting, lock);
    }
  }
}

void OBJBlockPreparer::StartBlocks(std::size_t kind, std::unique_lock<std::mutex>& lock) {
  Kind& k = kinds_[kind];
  const std::size_t bytes = k.blockBytes;
  const std::size_t count = k.allowed - k.ready.size() - k.pending;
  std::vector<char*> blocks;
  try {
    blocks.reserve(count);
  } catch (const std::bad_alloc&) {
    k.allowed = 0;  // memory is short: leave allocating to the reader
    return;
  }
  k.pending += count;
  lock.unlock();
  for (std::size_t i = 0; i < count; ++i) {
    // A read that ended early does not wait for a long run of mappings.
    if (stopping_.load(std::memory_order_relaxed)) break;
    auto* block = static_cast<char*>(OBJCallocBlock(bytes));
    if (block == nullptr) break;
    blocks.push_back(block);  // within the room reserved
  }
  lock.lock();
  k.pending -= count - blocks.size();
  if (blocks.size() < count) k.allowed = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    char* const block = blocks[i];
    const auto first = reinterpret_cast<std::uintptr_t>(block) & ~(kStretch - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes - 1) & ~(kStretch - 1);
    try {
      making_.push_back({block, kind, static_cast<std::size_t>((last - first) / kStretch + 1), 0, 0});
    } catch (const std::bad_alloc&) {
      for (std::size_t j = i; j < blocks.size(); ++j) std::free(blocks[j]);
      k.pending -= blocks.size() - i;
      k.allowed = 0;
      break;
    }
  }
  wake_.notify_all();  // their pieces are there for every helper
}

void OBJBlockPreparer::TouchPiece(Making& making, std::unique_lock<std::mutex>& lock) {
  char* const block = making.block;
  const std::size_t bytes = kinds_[making.kind].blockBytes;
  const std::size_t piece = making.nextPiece++;
  lock.unlock();
  // Piece k runs through the k-th stretch the block reaches into.
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t stretch = (base & ~(kStretch - 1)) + piece * kStretch;
  const std::uintptr_t begin = piece == 0 ? base : stretch;
  const std::uintptr_t end = std::min(stretch + kStretch, base + bytes);
  // Offsets from the block, so that the addresses stay derived from it.
  TouchPages(block + (begin - base), block + (end - base), stopping_);
  lock.lock();
  // The list may have changed meanwhile: find the block again.
  for (auto it = making_.begin(); it != making_.end(); ++it) {
    if (it->block != block) continue;
    if (++it->done == it->pieces) {
      const std::size_t kind = it->kind;
      making_.erase(it);
      Finished(kind, block);
    }
    return;
  }
}

void OBJBlockPreparer::Finished(std::size_t kind, void* block) {
  Kind& k = kinds_[kind];
  --k.pending;
  try {
    k.ready.push_back(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    k.allowed = 0;
  }
  // Called with the lock held, so the reader cannot miss it between its
  // check and its wait.
  if (readerWaiting_) finished_.notify_one();
}

}  // namespace WavefrontOBJ
