#include "obj/OBJPagePopulator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace WavefrontOBJ {

namespace {

// The kernel locks page tables per table, and one table maps 2 MiB: pieces
// along those borders let the helpers fault pages without waiting for each
// other.
constexpr std::uintptr_t kPieceBytes = std::uintptr_t{2} << 20;

std::uintptr_t PageSize() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

OBJPagePopulator::OBJPagePopulator(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      helpers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers only means more faults on the reading thread
    }
  }
}

OBJPagePopulator::~OBJPagePopulator() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void OBJPagePopulator::Populate(void* start, std::size_t bytes) {
  if (helpers_.empty()) return;
  const std::uintptr_t page = PageSize();
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
  if (last <= first) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (unsupported_) return;
    for (std::uintptr_t at = first; at < last;) {
      const std::uintptr_t border = (at & ~(kPieceBytes - 1)) + kPieceBytes;
      const std::uintptr_t pieceEnd = border < last ? border : last;
      queue_.push_back({reinterpret_cast<char*>(at), static_cast<std::size_t>(pieceEnd - at)});
      at = pieceEnd;
    }
  }
  wake_.notify_all();
}

void OBJPagePopulator::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Range range = queue_.front();
    queue_.pop_front();
    lock.unlock();
    const bool ok = ::madvise(range.start, range.bytes, MADV_POPULATE_WRITE) == 0;
    const int error = errno;
    lock.lock();
    // An older kernel does not know the request: stop asking.
    if (!ok && (error == EINVAL || error == ENOSYS)) {
      unsupported_ = true;
      queue_.clear();
    }
  }
}

}  // namespace WavefrontOBJ
