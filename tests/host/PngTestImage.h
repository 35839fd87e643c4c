// A test image for the PNG writer and decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixels in the PNG's order, 4 bytes each, with rows of several kinds so
// that every filter is the best for some of them: flat rows, ramps, a row
// repeated, rows that are the mean of left and above, blocks, and noise.
inline std::vector<std::uint8_t> TestImage(int width, int height) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t noise = 12345;
  auto at = [&](int x, int y, int k) -> std::uint8_t& {
    return p[(static_cast<std::size_t>(y) * width + x) * 4 + k];
  };
  for (int y = 0; y < height; ++y) {
    const int kind = (y / 3) % 6;
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < 4; ++k) {
        noise = noise * 1103515245u + 12345u;
        std::uint8_t v = 0;
        switch (kind) {
          case 0:  // flat
            v = 0;
            break;
          case 1:  // a ramp whose start jumps from row to row
            v = static_cast<std::uint8_t>(x + 71 * y + 13 * k);
            break;
          case 2:  // the row above again
            v = y > 0 ? at(x, y - 1, k) : static_cast<std::uint8_t>(noise >> 24);
            break;
          case 3:  // the mean of left and above
            v = x > 0 && y > 0 ? static_cast<std::uint8_t>((at(x - 1, y, k) + at(x, y - 1, k)) >> 1)
                               : static_cast<std::uint8_t>(noise >> 24);
            break;
          case 4:  // blocks, with edges across and along the rows
            v = static_cast<std::uint8_t>(((x / 3) * 37 + (y / 2) * 91 + k * 50) & 0xE0);
            break;
          default:  // noise
            v = static_cast<std::uint8_t>(noise >> 24);
        }
        at(x, y, k) = v;
      }
    }
  }
  return p;
}
