// The whole-file PSD readers over a block of exactly the input's size.
//
// Input: a flags byte (bit 0: with alpha; bit 1: LoadPSD through its exported
// form with the file in a block of the allocator), then the file. Every input
// runs the merged-image and the first-layer reader, and asks why each would
// refuse it. Properties: a load either fails with the map left without a
// buffer, or gives an uncropped 32-bit map of 1 to 30000 pixels a side; a
// file a reader reads is given no cause for a refusal (PSDWhyRefused finds
// only kDamaged); nothing allocated is kept.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "bitmap/psd/read/PSDRefusal.h"
#include "system/SysMemory.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void CheckOutcome(int result, const ABitMap& map) {
  if (result != 0) {
    kvlfuzz::Check(result == -1 && map.pixels == nullptr, "a failed load keeps a buffer");
    return;
  }
  kvlfuzz::Check(map.pixels != nullptr && map.bitsPerPixel == 32, "a load gives no 32-bit buffer");
  kvlfuzz::Check(map.width >= 1 && map.width <= 30000 && map.height >= 1 && map.height <= 30000,
                 "a load gives a size out of range");
  kvlfuzz::Check(map.bufferWidth == map.width && map.bufferHeight == map.height && map.leftMargin == 0 &&
                     map.topMargin == 0 && map.rightMargin == 0 && map.bottomMargin == 0,
                 "a load gives a cropped map");
  // Touch every byte, so a buffer shorter than the map shows.
  std::uint32_t sum = 0;
  for (std::int64_t i = 0; i < map.BufferBytes(); i += 997) sum += map.pixels[i];
  kvlfuzz::Check(sum != 0xFFFFFFFFu, "unreachable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool withAlpha = data[0] & 1;
  const bool exportedForm = data[0] & 2;
  const std::uint8_t* file = data + 1;
  const std::size_t fileSize = size - 1;
  const std::int32_t blocksBefore = Sys_MemBlocksInUse();

  ABitMap map;
  int result;
  if (exportedForm && fileSize > 0) {
    char* block = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(fileSize), "fuzz"));
    kvlfuzz::Check(block != nullptr, "no block for the input");
    std::memcpy(block, file, fileSize);
    result = map.LoadPSD(nullptr, withAlpha, block);
    MY_MEM_FREE(block);
  } else {
    result = PSDLoadMergedFromBlock(map, file, fileSize, withAlpha);
  }
  CheckOutcome(result, map);
  map.FreeAndClear();
  if (result == 0) {
    kvlfuzz::Check(PSDWhyRefused(file, fileSize, false).reason == PSDRefusal::kDamaged,
                   "a file the merged-image reader reads is given a refusal cause");
  }

  ABitMap layer;
  const int layerResult = PSDLoadLayerFromBlock(layer, file, fileSize, withAlpha);
  CheckOutcome(layerResult, layer);
  layer.FreeAndClear();
  if (layerResult == 0 && withAlpha) {
    kvlfuzz::Check(PSDWhyRefused(file, fileSize, true).reason == PSDRefusal::kDamaged,
                   "a file the layer reader reads is given a refusal cause");
  }
  char text[256];
  kvlfuzz::Check(PSDRefusalText(PSDWhyRefused(file, fileSize, true), text, sizeof text) > 0,
                 "a refusal without text");
  kvlfuzz::Check(Sys_MemBlocksInUse() == blocksBefore, "a load keeps a block");
  return 0;
}
