/*
 * Puts a header with the size in front of each malloc block, so the caller's pointer alone leads
 * back to the size and to the address to free. An allocation passes the test seam and the size
 * check before it reaches the heap, and each refusal sets gMemAllocationFailed and returns null.
 * Only a successful one raises the byte total and the live count; a free lowers the live count
 * alone.
 */
#include "system/SysMemory.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

std::int32_t gAllocatedMem = 0;
bool gMemAllocationFailed = false;
bool gMem_SkipNExtErrorMessage = false;

namespace {

std::int32_t sBlocksInUse = 0;

bool sSeamArmed = false;
long sSeamFailAt = 0;
long sSeamCalls = 0;

bool SeamRefuses() {
  if (!sSeamArmed) return false;
  // Equality refuses a single call: with sSeamFailAt 3, calls 1 and 2 pass, the third is refused
  // and the fourth passes again; 0 counts calls without refusing any.
  return ++sSeamCalls == sSeamFailAt;
}

// Each block carries its size ahead of the caller's bytes; the header keeps the
// caller's pointer aligned for any scalar type.
struct alignas(std::max_align_t) BlockHeader {
  std::int64_t size;
};

BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                        sizeof(BlockHeader));
}

void CountAllocated(int size) {
  // The counter is a 32-bit total of every block ever handed out; add modulo
  // 2^32 so very long sessions wrap instead of overflowing.
  gAllocatedMem =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(gAllocatedMem) + static_cast<std::uint32_t>(size));
}

}  // namespace

void* MY_MEM_MALLOC(int size, const char* tag) {
  (void)tag;
  gMem_SkipNExtErrorMessage = false;
  if (SeamRefuses() || size < 0) {
    gMemAllocationFailed = true;
    return nullptr;
  }
  void* raw = std::malloc(sizeof(BlockHeader) + static_cast<std::size_t>(size));
  if (raw == nullptr) {
    gMemAllocationFailed = true;
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  CountAllocated(size);
  ++sBlocksInUse;
  // Steps over the header in units of BlockHeader; HeaderOf undoes exactly this step.
  return header + 1;
}

void* MY_MEM_MALLOC_CLEAR(int size, const char* tag) {
  void* block = MY_MEM_MALLOC(size, tag);
  if (block != nullptr && size > 0) std::memset(block, 0, static_cast<std::size_t>(size));
  return block;
}

void MY_MEM_FREE(void* block) {
  if (block == nullptr) return;
  --sBlocksInUse;
  std::free(HeaderOf(block));
}

std::int32_t Sys_MemBlocksInUse() { return sBlocksInUse; }

void Sys_MemArmTestSeam(long failAt) {
  sSeamArmed = true;
  sSeamFailAt = failAt;
  sSeamCalls = 0;
}

void Sys_MemDisarmTestSeam() {
  // sSeamCalls is kept, so the count can still be read after disarming; arming resets it.
  sSeamArmed = false;
  sSeamFailAt = 0;
}

long Sys_MemTestSeamCalls() { return sSeamCalls; }

int Sys_GetMemSize(const void* block) {
  if (block == nullptr) return 0;
  return static_cast<int>(HeaderOf(block)->size);
}

void Sys_MemCopy(void* dst, const void* src, int count) {
  // Without the test a negative count would turn into a huge std::size_t.
  if (count > 0) std::memcpy(dst, src, static_cast<std::size_t>(count));
}

void Sys_MemMove(void* dst, const void* src, int count) {
  if (count > 0) std::memmove(dst, src, static_cast<std::size_t>(count));
}

void Sys_MemSet(void* dst, char fill, int count) {
  if (count <= 0) return;
  auto* p = static_cast<unsigned char*>(dst);
  const auto byte = static_cast<unsigned char>(fill);
  // Byte by byte up to a 4-byte boundary, then whole words, then the tail.
  while (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & 3u) != 0) {
    *p++ = byte;
    --count;
  }
  // Copies the byte into all four positions, 0xAB giving 0xABABABAB, so byte order does not
  // matter.
  const std::uint32_t word = 0x01010101u * byte;
  while (count >= 4) {
    std::memcpy(p, &word, 4);
    p += 4;
    count -= 4;
  }
  while (count > 0) {
    *p++ = byte;
    --count;
  }
}

void Sys_MemZero(void* dst, int count) {
  if (count > 0) std::memset(dst, 0, static_cast<std::size_t>(count));
}

long Sys_AvailableSystemMem(bool purge, bool contiguous) {
  (void)purge, (void)contiguous;
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell, which must not enter the product.
  if (pages <= 0 || pageSize <= 0) return 0;
  return pages * pageSize;
}
