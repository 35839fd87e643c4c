/*
 * Passes the caller's in-memory file straight to the block reader and returns its result.
 */
#include "bitmap/psd/read/PSDLayerFromBlock.h"

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDReadBlock.h"

int PSDLoadFirstLayer(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha) {
  return PSDLoadLayerFromBlock(map, block, size, withAlpha);
}
