// Maps of every depth for the pixel-operation tests, filled from functions
// or seeded random numbers, and per-channel arithmetic written out plainly
// for the references.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapTestMaps.h"

namespace pixeltest {

using bitmaptest::GetBytes;
using bitmaptest::Pixel;
using bitmaptest::PutBytes;

// A map that releases its buffer when it goes.
struct Map {
  ABitMap m;
  Map() = default;
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
  ~Map() { m.Free(); }
  ABitMap* operator->() { return &m; }
  operator ABitMap&() { return m; }
};

// An uncropped w x h map of the depth, its buffer zeroed.
inline std::unique_ptr<Map> NewMap(int w, int h, int bitsPerPixel) {
  auto map = std::make_unique<Map>();
  if (map->m.Allocate(w, h, bitsPerPixel) == nullptr && w * h > 0) ADD_FAILURE() << "allocation failed";
  if (map->m.pixels != nullptr) std::memset(map->m.pixels, 0, static_cast<std::size_t>(map->m.BufferBytes()));
  return map;
}

// A cropped map: full size w x h, stored area [left, right) x [top, bottom).
inline std::unique_ptr<Map> NewCropped(int w, int h, int top, int left, int bottom, int right,
                                       int bitsPerPixel, std::uint32_t defaultValue) {
  auto map = std::make_unique<Map>();
  map->m.defaultValue = defaultValue;
  map->m.AllocateCropped(w, h, top, left, bottom, right, bitsPerPixel);
  if (map->m.pixels != nullptr) std::memset(map->m.pixels, 0, static_cast<std::size_t>(map->m.BufferBytes()));
  return map;
}

// Pixel (x, y) of the buffer, as a number.
inline std::uint32_t Get32(const ABitMap& m, int x, int y) {
  return GetBytes(m.pixels + (std::int64_t{y} * m.bufferWidth + x) * 4);
}
inline void Set32(ABitMap& m, int x, int y, std::uint32_t v) {
  PutBytes(m.pixels + (std::int64_t{y} * m.bufferWidth + x) * 4, v);
}
inline std::uint8_t Get8(const ABitMap& m, int x, int y) {
  return m.pixels[std::int64_t{y} * m.bufferWidth + x];
}
inline void Set8(ABitMap& m, int x, int y, std::uint8_t v) {
  m.pixels[std::int64_t{y} * m.bufferWidth + x] = v;
}
inline std::uint16_t Get16(const ABitMap& m, int x, int y) {
  std::uint16_t s;
  std::memcpy(&s, m.pixels + (std::int64_t{y} * m.bufferWidth + x) * 2, 2);
  return s;
}
inline void Set16(ABitMap& m, int x, int y, std::uint16_t v) {
  std::memcpy(m.pixels + (std::int64_t{y} * m.bufferWidth + x) * 2, &v, 2);
}
// The two words of a 64-bit pixel, each stored as a 32-bit pixel is.
inline void Set64(ABitMap& m, int x, int y, std::uint32_t first, std::uint32_t second) {
  std::uint8_t* p = m.pixels + (std::int64_t{y} * m.bufferWidth + x) * 8;
  PutBytes(p, first);
  PutBytes(p + 4, second);
}
inline std::uint32_t Get64Word(const ABitMap& m, int x, int y, int word) {
  return GetBytes(m.pixels + (std::int64_t{y} * m.bufferWidth + x) * 8 + 4 * std::int64_t{word});
}

// Every pixel of a 32-bit buffer.
inline std::vector<std::uint32_t> Pixels32(const ABitMap& m) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < m.bufferHeight; ++y) {
    for (int x = 0; x < m.bufferWidth; ++x) out.push_back(Get32(m, x, y));
  }
  return out;
}

// Seeded random 32-bit buffer; each byte drawn on its own, with a few
// extreme values (0 and 255) mixed in so that carries and masks show.
inline void FillRandom(ABitMap& m, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::int64_t bytes = m.BufferBytes();
  for (std::int64_t i = 0; i < bytes; ++i) {
    const unsigned r = rng();
    m.pixels[i] = static_cast<std::uint8_t>((r & 0x700) == 0 ? 0 : (r & 0x700) == 0x100 ? 255 : r);
  }
}

// Channel k (0 = bits 24-31) of a pixel number.
inline int Ch(std::uint32_t v, int k) { return static_cast<int>((v >> (8 * (3 - k))) & 0xFF); }
inline std::uint32_t FromChannels(int c0, int c1, int c2, int c3) {
  EXPECT_TRUE(c0 >= 0 && c0 <= 255 && c1 >= 0 && c1 <= 255 && c2 >= 0 && c2 <= 255 && c3 >= 0 && c3 <= 255)
      << "a reference channel left 0..255: " << c0 << " " << c1 << " " << c2 << " " << c3;
  return Pixel(c0, c1, c2, c3);
}

}  // namespace pixeltest
