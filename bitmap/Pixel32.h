// 32-bit pixels as numbers. A pixel is stored as the bytes channel 0, 1, 2, 3
// (most significant first) on every processor, so it is never read or written
// through a uint32_t pointer: these helpers assemble and split it by bytes.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint32_t LoadPixel32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void StorePixel32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

// Channel k (0 .. 3) of a pixel value or of a defaultValue: bits 8 * (3 - k) up.
inline std::uint8_t PixelChannel(std::uint32_t value, int k) {
  return static_cast<std::uint8_t>(value >> (8 * (3 - k)));
}

// Fills count pixels with value, from p on: one pixel stored, then the
// filled part copied after itself, doubling each time (a handful of copies
// rather than a store and a test per pixel). Copies stop growing at 16 KiB,
// so a large fill reads its source from the cache.
inline void FillPixels32(std::uint8_t* p, std::uint32_t value, std::int64_t count) {
  constexpr std::int64_t kLargestCopy = 4096;  // pixels
  if (count <= 0) return;
  StorePixel32(p, value);
  for (std::int64_t done = 1; done < count;) {
    std::int64_t n = done < kLargestCopy ? done : kLargestCopy;
    if (n > count - done) n = count - done;
    std::memcpy(p + done * 4, p, static_cast<std::size_t>(n) * 4);
    done += n;
  }
}
