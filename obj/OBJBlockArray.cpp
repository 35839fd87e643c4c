#include "obj/OBJBlockArray.h"

#include <cstdio>
#include <cstdlib>

namespace WavefrontOBJ {

namespace {
void* AllocateWithMalloc(std::size_t bytes) { return std::malloc(bytes); }
}  // namespace

void* (*gOBJBlockAllocate)(std::size_t bytes) = AllocateWithMalloc;

void OBJBlockIndexFailure(const char* arrayName, std::uint32_t index, std::uint32_t count) {
  std::fprintf(stderr, "%s::operator[]: index %u lies beyond the allocated blocks (count %u)\n",
               arrayName, index, count);
  std::abort();
}

}  // namespace WavefrontOBJ
