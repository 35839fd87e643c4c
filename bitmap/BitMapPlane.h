// What the pixel operations share: the area of a map they may address, the
// clipping of rectangles to it, and 32-bit pixels in memory order.
//
// A 32-bit pixel is stored most significant byte first. Operations that act
// on each byte alone (masks, fractions, sums whose channels never carry) work
// on the four bytes loaded as a native word with constants put into the same
// byte order, which the compiler turns into wide vector code; operations
// whose sums may carry between channels load the pixel as a number.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "bitmap/BitMap.h"

namespace kvlpixels {

// The pixels an operation may touch: rows of `width` pixels of `bytes` bytes
// each, `stride` bytes apart. Empty (width or height 0) when the map has no
// buffer or no size.
struct Plane {
  std::uint8_t* base = nullptr;
  std::int64_t stride = 0;
  int width = 0;
  int height = 0;
  int bytes = 0;

  bool Empty() const { return base == nullptr || width <= 0 || height <= 0; }
  std::uint8_t* At(std::int64_t x, std::int64_t y) const { return base + y * stride + x * bytes; }
};

// The map read as uncropped (width x height from the buffer's first pixel),
// cut to what the buffer holds.
inline Plane UncroppedPlane(const ABitMap& map) {
  Plane p;
  if (map.pixels == nullptr || map.bitsPerPixel < 8 || map.bufferWidth <= 0 || map.bufferHeight <= 0)
    return p;
  p.base = map.pixels;
  p.bytes = map.bitsPerPixel / 8;
  p.stride = std::int64_t{map.bufferWidth} * p.bytes;
  p.width = std::max(0, std::min(map.width, map.bufferWidth));
  p.height = std::max(0, std::min(map.height, map.bufferHeight));
  return p;
}

// Every stored pixel: the whole buffer.
inline Plane StoredPlane(const ABitMap& map) {
  Plane p;
  if (map.pixels == nullptr || map.bitsPerPixel < 8 || map.bufferWidth <= 0 || map.bufferHeight <= 0)
    return p;
  p.base = map.pixels;
  p.bytes = map.bitsPerPixel / 8;
  p.stride = std::int64_t{map.bufferWidth} * p.bytes;
  p.width = map.bufferWidth;
  p.height = map.bufferHeight;
  return p;
}

// A rectangle of whole pixels inside a plane.
struct Box {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};

// (x, y, w, h) clipped to width x height: a negative x is added to w and
// becomes 0 (y and h alike), then the rectangle is cut at the far edges.
inline Box ClipRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, int width, int height) {
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  Box b;
  if (x >= width || y >= height || w <= 0 || h <= 0) return b;
  b.x = static_cast<int>(x);
  b.y = static_cast<int>(y);
  b.w = static_cast<int>(std::min<std::int64_t>(w, width - x));
  b.h = static_cast<int>(std::min<std::int64_t>(h, height - y));
  return b;
}

// A constant written as a pixel number (channel 0 in bits 24-31), in the byte
// order of a pixel loaded with LoadWord.
constexpr std::uint32_t InMemoryOrder(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  } else {
    return v;
  }
}

// The four bytes at p as a native word (not the pixel's number).
inline std::uint32_t LoadWord(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

inline void StoreWord(std::uint8_t* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

// v/2^k in memory order: channels 1-3 each divided by 2^k, channel 0 cleared.
// Every byte is shifted on its own, so it holds in either byte order.
template <int k>
constexpr std::uint32_t Fraction(std::uint32_t word) {
  constexpr std::uint32_t masks[] = {0, 0x7F7F7Fu, 0x3F3F3Fu, 0x1F1F1Fu, 0x0F0F0Fu};
  return (word >> k) & InMemoryOrder(masks[k]);
}

// Applies fn(word) -> word to every 32-bit pixel of box in plane.
template <class Fn>
void ForEachWord(const Plane& plane, const Box& box, Fn fn) {
  for (int row = 0; row < box.h; ++row) {
    std::uint8_t* p = plane.At(box.x, std::int64_t{box.y} + row);
    for (int i = 0; i < box.w; ++i, p += 4) StoreWord(p, fn(LoadWord(p)));
  }
}

inline Box WholePlane(const Plane& plane) { return Box{0, 0, plane.width, plane.height}; }

}  // namespace kvlpixels
