// The allocator of a host texture's pixels. A decoder writes every byte, so
// the vector does not zero them first (resize default-initialises). A large
// image gets pages of its own, and several threads bring them in before the
// decoder writes: on one thread the first touch of the 64 thousand pages of
// an 8192 x 8192 texture costs about 150 ms here, more than decoding its
// PPM; spread over eight it costs 40. (2 MiB pages would need fewer touches,
// but the system's compaction to make them took up to 0.7 s.)
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>

// Writes one byte of every page of a fresh block, on several threads where
// they can be started (the calling thread does what no helper took).
void TouchPagesInParallel(void* block, std::size_t bytes);

template <class T>
struct HostPixelAllocator {
  using value_type = T;

  HostPixelAllocator() = default;
  template <class U>
  HostPixelAllocator(const HostPixelAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kOwnPagesFrom) return static_cast<T*>(::operator new(bytes));
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    TouchPagesInParallel(block, bytes);
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kOwnPagesFrom) {
      ::operator delete(block);
    } else {
      ::munmap(block, bytes);
    }
  }

  // Default-initialised elements: a resize leaves the bytes as they come.
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const HostPixelAllocator<U>&) const {
    return true;
  }

 private:
  static constexpr std::size_t kOwnPagesFrom = std::size_t{4} << 20;
};
