// The storage shared by the three block arrays (vectors, faces, links).
//
// Elements live in fixed-size blocks that are never reallocated: element i is
// slot i % blockSize of block i / blockSize, so a reference to an element
// stays valid until the array is destroyed. Each array class declares the
// same four fields (blockSize, count, lastBlock, blocks) and forwards to the
// helpers here, which keeps the arrays plain classes without a common base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

namespace WavefrontOBJ {

// Where block memory comes from. Tests replace it to make an allocation fail;
// whatever it returns is released with std::free.
extern void* (*gOBJBlockAllocate)(std::size_t bytes);

// Asked, when set, before every block the library's own allocator gives:
// array blocks and the blocks helper threads prepare ahead (OBJBlockPreparer).
// False refuses the block as a system out of memory would. Tests set it, with
// gOBJBlockAllocate left as it is, to make any allocation of a read fail, the
// reader taking the path of a real read; null (the default) refuses nothing.
// It may be called on any thread.
extern bool (*gOBJBlockGranted)(std::size_t bytes);

// A zero-filled block from the library's own allocator (calloc), to be
// released with std::free; null when gOBJBlockGranted refuses it or memory
// runs out.
void* OBJCallocBlock(std::size_t bytes);

// A block from gOBJBlockAllocate with every byte zero. With the default
// allocator this is calloc, so pages fresh from the system are not written
// twice; the reader builds faces in place and relies on unused slots being
// zero.
void* OBJAllocateZeroedBlock(std::size_t bytes);
// True while gOBJBlockAllocate is the library's own allocator. Only then may
// a reader take blocks (from calloc, released with std::free) before an
// array asks for them: a replaced allocator sees exactly the array's calls.
bool OBJBlockAllocatorIsDefault();

// Stops the program: an index that no block holds cannot come from any input,
// only from a caller that broke the array's contract.
[[noreturn]] void OBJBlockIndexFailure(const char* arrayName, std::uint32_t index, std::uint32_t count);

namespace blockarray {

template <class T>
T* AllocateBlock(std::uint32_t blockSize) {
  return static_cast<T*>(OBJAllocateZeroedBlock(sizeof(T) * static_cast<std::size_t>(blockSize)));
}

// Appends a block taken from the block allocator to array.blocks. When the
// list cannot grow the block is released and the array is unchanged (false).
template <class T, class Array>
bool AppendBlock(Array& array, T* block) {
  try {
    array.blocks.push_back(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return false;
  }
  ++array.lastBlock;
  return true;
}

// Appends a new block to array.blocks; null (array unchanged) when memory
// runs out. The block's slots are raw until something is constructed in them.
template <class T, class Array>
T* AddBlock(Array& array) {
  T* block = AllocateBlock<T>(array.blockSize);
  if (block == nullptr) return nullptr;
  return AppendBlock(array, block) ? block : nullptr;
}

template <class T, class Array>
bool PushBack(Array& array, const T& element) {
  static_assert(std::is_trivially_destructible_v<T>, "blocks are released without destructors");
  if (array.blockSize == 0 || array.count == UINT32_MAX) return false;
  const std::uint32_t slot = array.count % array.blockSize;
  T* block = nullptr;
  if (slot == 0) {
    block = AddBlock<T>(array);
    if (block == nullptr) return false;
  } else {
    block = array.blocks[static_cast<std::size_t>(array.lastBlock)];
  }
  // Stored by assignment into a default-constructed slot, so every field of
  // the element (a face's normal and centre included) comes along.
  T* target = ::new (static_cast<void*>(block + slot)) T;
  *target = element;
  ++array.count;
  return true;
}

template <class T, class Array>
T& At(Array& array, std::uint32_t i, const char* arrayName) {
  const std::size_t block = array.blockSize == 0 ? array.blocks.size() : i / array.blockSize;
  if (block >= array.blocks.size()) OBJBlockIndexFailure(arrayName, i, array.count);
  return array.blocks[block][i % array.blockSize];
}

// Releases every block. The element types have trivial destructors, so
// nothing has to run per slot.
template <class Array>
void FreeBlocks(Array& array) {
  for (auto* block : array.blocks) std::free(block);
  array.blocks.clear();
  array.count = 0;
  array.lastBlock = -1;
}

}  // namespace blockarray
}  // namespace WavefrontOBJ
