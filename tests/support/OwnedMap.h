// An uncropped 32-bit test map that frees its buffer when the test ends.
#pragma once

#include <cstdint>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"

namespace kvltest {

// Pixel i (row by row) holds pixel(i), a 32-bit value, channel 0 in the top
// byte. Each test picks its own pattern; the map is neither copied nor moved.
struct OwnedMap {
  ABitMap map;
  template <class PixelOf>
  OwnedMap(int width, int height, PixelOf pixel) {
    map.Allocate(width, height, 32);
    for (int i = 0; i < width * height; ++i) StorePixel32(map.pixels + 4 * std::int64_t{i}, pixel(i));
  }
  ~OwnedMap() { map.Free(); }
  OwnedMap(const OwnedMap&) = delete;
  OwnedMap& operator=(const OwnedMap&) = delete;
};

}  // namespace kvltest
