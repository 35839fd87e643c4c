/*
 * Keeps appended bytes in one private anonymous mapping that Reserve enlarges before
 * HostBlockAppend copies. Growth may move the mapping, so pointers into bytes do not outlast an
 * append.
 */
#include "host/output/HostGrowingBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr std::size_t kFirstCapacity = std::size_t{1} << 20;

bool Reserve(HostGrowingBlock& block, std::size_t needed) {
  if (needed <= block.capacity) return true;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t capacity = block.capacity == 0 ? kFirstCapacity : block.capacity;
  // Doubling keeps remaps few: from 1 MiB, a need of 2.5 MiB gives 4 MiB.
  while (capacity < needed) {
    if (capacity > static_cast<std::size_t>(-1) / 2) return false;
    capacity *= 2;
  }
  capacity = (capacity + page - 1) / page * page;
  void* moved = block.bytes == nullptr
                    ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(block.bytes, block.capacity, capacity, MREMAP_MAYMOVE);
  // A failed mremap leaves the old mapping in place, so the block still owns valid bytes.
  if (moved == MAP_FAILED) return false;
  block.bytes = static_cast<std::uint8_t*>(moved);
  block.capacity = capacity;
  return true;
}

}  // namespace

HostGrowingBlock::~HostGrowingBlock() {
  if (bytes != nullptr) ::munmap(bytes, capacity);
}

bool HostBlockAppend(HostGrowingBlock& block, const void* data, std::size_t count) {
  if (count == 0) return true;
  // Tested by subtraction, since the sum itself could wrap around.
  if (count > static_cast<std::size_t>(-1) - block.size || !Reserve(block, block.size + count)) return false;
  std::memcpy(block.bytes + block.size, data, count);
  block.size += count;
  return true;
}
