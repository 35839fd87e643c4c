// One byte of every pixel gathered into a plane: the inner loop of every PSD
// writer, the single-layer planes and the layered file's channels alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace psd_gather {

// count bytes, each `stride` bytes after the last, side by side at d.
inline char* GatherStridedBytes(const std::uint8_t* s, std::int64_t stride, char* d, std::int64_t count) {
  for (; count > 0; --count, s += stride) *d++ = static_cast<char>(*s);
  return d;
}

// Byte Channel of count pixels of Stride bytes from `pixel` on, side by side
// at d, in blocks of 64 pixels: a loop of a length known when compiling,
// which the optimiser turns into vector shuffles, and in coverage and
// sanitizer builds (where every comparison, pointer step included, is a
// traced call) one outer step per 64 pixels instead of several per pixel.
template <int Stride, int Channel>
inline char* GatherChannel(const std::uint8_t* pixel, char* d, std::int64_t count) {
  static_assert(Channel >= 0 && Channel < Stride);
  constexpr int kBlock = 64;
  std::int64_t left = count;
  for (; left >= kBlock; left -= kBlock, pixel += std::ptrdiff_t{kBlock} * Stride, d += kBlock) {
    for (int k = 0; k < kBlock; ++k) d[k] = static_cast<char>(pixel[k * Stride + Channel]);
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
