// One byte of every pixel gathered into a plane: the inner loop of every PSD
// writer, the single-layer planes and the layered file's channels alike.
#pragma once

#include <cstdint>
#include <cstring>

namespace psd_gather {

// count bytes, each `stride` bytes after the last, side by side at d.
inline char* GatherStridedBytes(const std::uint8_t* s, std::int64_t stride, char* d, std::int64_t count) {
  for (; count > 0; --count, s += stride) *d++ = static_cast<char>(*s);
  return d;
}

// Byte Channel of count pixels of Stride bytes from `pixel` on, side by side
// at d: eight pixels copied whole a step and their bytes picked at offsets
// known when compiling. In coverage and sanitizer builds every comparison,
// pointer step included, is a traced call; here they come once per eight
// pixels instead of several times per pixel, and optimised builds lose
// nothing.
template <int Stride, int Channel>
inline char* GatherChannel(const std::uint8_t* pixel, char* d, std::int64_t count) {
  static_assert(Channel >= 0 && Channel < Stride);
  std::int64_t left = count;
  for (; left >= 8; left -= 8, pixel += std::int64_t{8} * Stride, d += 8) {
    std::uint8_t b[8 * Stride];
    std::memcpy(b, pixel, sizeof b);
    const char picked[8] = {static_cast<char>(b[Channel]),
                            static_cast<char>(b[Stride + Channel]),
                            static_cast<char>(b[2 * Stride + Channel]),
                            static_cast<char>(b[3 * Stride + Channel]),
                            static_cast<char>(b[4 * Stride + Channel]),
                            static_cast<char>(b[5 * Stride + Channel]),
                            static_cast<char>(b[6 * Stride + Channel]),
                            static_cast<char>(b[7 * Stride + Channel])};
    std::memcpy(d, picked, sizeof picked);
  }
  return GatherStridedBytes(pixel + Channel, Stride, d, left);
}

// The pixel depths maps have (one, three and four bytes) take the fixed
// forms; any other takes the plain walk. channel < stride.
inline char* GatherPlaneBytes(const std::uint8_t* pixel, std::int64_t stride, int channel, char* d,
                              std::int64_t count) {
  if (stride == 4) {
    switch (channel) {
      case 0:
        return GatherChannel<4, 0>(pixel, d, count);
      case 1:
        return GatherChannel<4, 1>(pixel, d, count);
      case 2:
        return GatherChannel<4, 2>(pixel, d, count);
      default:
        return GatherChannel<4, 3>(pixel, d, count);
    }
  }
  if (stride == 3) {
    switch (channel) {
      case 0:
        return GatherChannel<3, 0>(pixel, d, count);
      case 1:
        return GatherChannel<3, 1>(pixel, d, count);
      default:
        return GatherChannel<3, 2>(pixel, d, count);
    }
  }
  if (stride == 1) return GatherChannel<1, 0>(pixel, d, count);
  return GatherStridedBytes(pixel + channel, stride, d, count);
}

}  // namespace psd_gather
