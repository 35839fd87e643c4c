#include "obj/OBJBlockArray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace WavefrontOBJ {

namespace {
// Its address marks the default allocator: OBJAllocateZeroedBlock compares against it and then
// goes to calloc instead of calling it.
void* AllocateWithMalloc(std::size_t bytes) { return std::malloc(bytes); }
}  // namespace

void* (*gOBJBlockAllocate)(std::size_t bytes) = AllocateWithMalloc;

bool (*gOBJBlockGranted)(std::size_t bytes) = nullptr;

bool OBJBlockAllocatorIsDefault() { return gOBJBlockAllocate == AllocateWithMalloc; }

void* OBJCallocBlock(std::size_t bytes) {
  if (gOBJBlockGranted != nullptr && !gOBJBlockGranted(bytes)) return nullptr;
  return std::calloc(1, bytes);
}

void* OBJAllocateZeroedBlock(std::size_t bytes) {
  if (gOBJBlockAllocate == AllocateWithMalloc) return OBJCallocBlock(bytes);
  void* block = gOBJBlockAllocate(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void OBJBlockIndexFailure(const char* arrayName, std::uint32_t index, std::uint32_t count) {
  std::fprintf(stderr, "%s::operator[]: index %u lies beyond the allocated blocks (count %u)\n", arrayName,
               index, count);
  std::abort();
}

}  // namespace WavefrontOBJ
