/*
 * Decodes a PNG into a Picture and judges single pixels of it. ReadPicture keeps the file's own
 * channel count, and the colour tests read three channels, so they need a picture with at least
 * that many.
 */
#include "host/preview/PreviewPicture.h"

#include <algorithm>

#include "geometry/Color.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

bool ReadPicture(const std::string& path, Picture& picture) {
  int w = 0, h = 0, n = 0;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 0);
  if (data == nullptr) return false;
  picture.width = w;
  picture.height = h;
  picture.channels = n;
  picture.pixels.assign(data, data + static_cast<std::size_t>(w) * h * n);
  stbi_image_free(data);
  return true;
}

std::string PixelText(const Picture& picture, int x, int y) {
  std::string text;
  for (int c = 0; c < picture.channels; ++c) {
    if (c > 0) text += ',';
    text += std::to_string(picture.At(x, y)[c]);
  }
  return text;
}

bool IsShadeOf(const Picture& picture, int x, int y, std::uint32_t rgb) {
  const std::uint8_t* px = picture.At(x, y);
  double lo = 2.0, hi = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double base = static_cast<double>((rgb >> (16 - 8 * c)) & 0xFF);
    // The half added on both sides keeps a zero base from dividing by zero. Base 200 stored as 100
    // gives 100.5 / 200.5, about 0.50.
    const double k = (px[c] + 0.5) / (base + 0.5);
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  return hi - lo <= 0.04 * hi && lo >= 0.4 && hi <= 1.02;
}

bool IsDark(const Picture& picture, int x, int y, int limit) {
  const std::uint8_t* px = picture.At(x, y);
  return px[0] <= limit && px[1] <= limit && px[2] <= limit;
}

std::uint32_t TableColor(int entry) {
  const std::uint32_t c = GetGroupColor(entry);
  // Swaps the lowest and third bytes and drops the top one: 0x112233 becomes 0x332211.
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
