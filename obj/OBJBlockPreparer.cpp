/*
 * Runs helper threads that sleep until Allow gives them room, then allocate blocks, touch their
 * pages and queue them for Take, oldest first. One mutex guards the queue, the counts and the stop
 * flag, but it is dropped during allocation and touching, so Take does not wait for that work. A
 * null from Take leaves the allocating to the caller.
 */
#include "obj/OBJBlockPreparer.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <system_error>

namespace WavefrontOBJ {

namespace {

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Writes a zero into every page: the block is zero already, so only the
// pages change hands.
void TouchPages(void* block, std::size_t bytes) {
  volatile char* bytesAt = static_cast<char*>(block);
  for (std::size_t at = 0; at < bytes; at += PageSize()) bytesAt[at] = 0;
  // calloc need not return a page boundary: 8192 bytes starting 16 bytes into a 4096-byte page
  // span three pages, and the loop reaches only two.
  if (bytes > 0) bytesAt[bytes - 1] = 0;
}

}  // namespace

OBJBlockPreparer::OBJBlockPreparer(std::size_t blockBytes, unsigned helpers)
    : blockBytes_(blockBytes) {
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers only means more page faults on the reader
    }
  }
}

OBJBlockPreparer::~OBJBlockPreparer() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the ready blocks are freed: a helper caught in the middle of a block still
  // queues it before it sees stopping_.
  for (std::thread& helper : helpers_) helper.join();
  for (void* block : ready_) std::free(block);
}

void OBJBlockPreparer::Allow(std::size_t count) {
  if (helpers_.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (count == allowed_) return;
    allowed_ = count;
  }
  wake_.notify_all();
}

void* OBJBlockPreparer::Take() {
  if (helpers_.empty()) return nullptr;
  void* block = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ready_.empty()) return nullptr;
    block = ready_.front();
    ready_.pop_front();
  }
  wake_.notify_one();
  return block;
}

void OBJBlockPreparer::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Blocks in the making count too, or several helpers would overshoot: with 48 allowed, 40
    // ready and 8 in the making, the rest wait.
    wake_.wait(lock, [this] { return stopping_ || ready_.size() + making_ < allowed_; });
    if (stopping_) return;
    ++making_;
    lock.unlock();
    void* block = std::calloc(1, blockBytes_);
    if (block != nullptr) TouchPages(block, blockBytes_);
    lock.lock();
    --making_;
    if (block == nullptr) {
      allowed_ = 0;  // memory is short: leave allocating to the reader
      continue;
    }
    try {
      ready_.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      allowed_ = 0;
    }
  }
}

}  // namespace WavefrontOBJ
