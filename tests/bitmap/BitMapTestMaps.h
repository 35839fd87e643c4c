// Small test maps whose pixels all differ, channel by channel, with no
// symmetry, so that channel swaps, flips and shifted rows show.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bitmap/BitMap.h"

namespace bitmaptest {

constexpr std::uint32_t Pixel(unsigned c0, unsigned r, unsigned g, unsigned b) {
  return ((c0 & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}

// Red is the column and green the row (mod 256); alpha and blue mix both
// unevenly.
constexpr std::uint32_t Pattern(int x, int y) {
  return Pixel(200u + x + 3u * y, x, 100u + y, 37u + 5u * x + 11u * y);
}

// Writes a pixel as the host does: the bytes channel 0, 1, 2, 3 in this order.
inline void PutBytes(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

inline std::uint32_t GetBytes(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Pixel (x, y) of the buffer of a 32-bit map.
inline std::uint32_t BufferPixel(const ABitMap& map, int x, int y) {
  return GetBytes(map.pixels + (static_cast<std::size_t>(y) * map.bufferWidth + x) * 4);
}

// Fills the buffer of a 32-bit map with fn(x, y) in buffer coordinates.
template <class Fn>
void FillBuffer(ABitMap& map, Fn fn) {
  for (int y = 0; y < map.bufferHeight; ++y) {
    for (int x = 0; x < map.bufferWidth; ++x) {
      PutBytes(map.pixels + (static_cast<std::size_t>(y) * map.bufferWidth + x) * 4, fn(x, y));
    }
  }
}

// Releases the maps' buffers when the test ends.
struct MapOwner {
  std::vector<ABitMap*> maps;
  MapOwner(std::initializer_list<ABitMap*> list) : maps(list) {}
  ~MapOwner() {
    for (ABitMap* map : maps) map->Free();
  }
};

}  // namespace bitmaptest
