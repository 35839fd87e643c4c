// ABitMap alpha of 32-bit maps: inversion, and alpha from a threshold on a
// material map of the same geometry.
#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "bitmap/Pixel32.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

void ABitMap::InvertAlphaRGBA() {
  if (bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return;
  }
  const Plane plane = StoredPlane(*this);
  if (plane.Empty()) return;
  // 255 - c is c with every bit flipped.
  ForEachWord(plane, WholePlane(plane), [](std::uint32_t v) { return v ^ InMemoryOrder(0xFF000000u); });
}

// Despite the name, the alpha is written into this map and material is only read; its 32-bit
// values are compared as numbers, not as colours.
int ABitMap::WriteAlphaToMaterial(ABitMap& material, long threshold) {
  if (bitsPerPixel != 32 || material.bitsPerPixel != 32) return 0;
  if (width != material.width || height != material.height) {
    Sys_BreakToDebugger();
    return 0;
  }
  // Equal margins and buffer sides let one column and row index name the same image pixel in both
  // buffers, so the loop needs no coordinate conversion.
  if (leftMargin != material.leftMargin || rightMargin != material.rightMargin ||
      topMargin != material.topMargin || bottomMargin != material.bottomMargin ||
      bufferWidth != material.bufferWidth || bufferHeight != material.bufferHeight) {
    return 0;
  }
  const Plane plane = StoredPlane(*this);
  const Plane from = StoredPlane(material);
  if (plane.Empty() || from.Empty()) return 0;
  for (int row = 0; row < plane.height; ++row) {
    std::uint8_t* p = plane.At(0, row);
    const std::uint8_t* m = from.At(0, row);
    for (int i = 0; i < plane.width; ++i, p += 4, m += 4) {
      // The cast makes the comparison signed: a material pixel of 0xFFFFFFFF reads as -1, so with
      // threshold 0 it gives 255, while 0 gives 0. Only byte 0, channel 0 in memory, is written,
      // so the colours stay.
      p[0] = static_cast<std::int32_t>(LoadPixel32(m)) < threshold ? 0xFF : 0x00;
    }
  }
  return 1;
}
