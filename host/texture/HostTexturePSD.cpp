// PSD files as the host's current texture: the merged image as kvlhost shows
// it (LoadPSDShown), read from the whole file in one block of the library's
// allocator, the form LoadPSD takes a caller's file in.
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/HostLibraryMemory.h"
#include "host/texture/HostImageDecoders.h"
#include "host/texture/HostPSDShown.h"
#include "system/SysMemory.h"

namespace {

// The open file from its start in a block of MY_MEM_MALLOC of exactly its
// size, or null.
char* ReadWholeFile(std::FILE* file, int& size) {
  size = 0;
  if (std::fseek(file, 0, SEEK_END) != 0) return nullptr;
  const long length = std::ftell(file);
  if (length <= 0 || length > INT_MAX || std::fseek(file, 0, SEEK_SET) != 0) return nullptr;
  char* block = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(length), "HostTexturePSD"));
  if (block == nullptr) return nullptr;
  if (std::fread(block, 1, static_cast<std::size_t>(length), file) != static_cast<std::size_t>(length)) {
    MY_MEM_FREE(block);
    return nullptr;
  }
  size = static_cast<int>(length);
  return block;
}

}  // namespace

bool DecodePSDTexture(std::FILE* file, HostTexture& texture, std::string& error) {
  int size = 0;
  HostClearAllocationFailure();
  char* block = ReadWholeFile(file, size);
  if (block == nullptr) {
    error = HostAllocationFailed() ? "out of memory" : "the file cannot be read";
    return false;
  }
  ABitMap map;
  PSDShownInfo info;
  const bool shown = LoadPSDShown(block, size, false, map, info, error);
  if (!shown) return false;
  std::uint8_t* pixels = PrepareHostPixels(texture, map.width, map.height, error);
  if (pixels != nullptr) std::memcpy(pixels, map.pixels, static_cast<std::size_t>(map.BufferBytes()));
  map.FreeAndClear();
  return pixels != nullptr;
}
