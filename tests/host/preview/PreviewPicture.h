// Reading kvlhost's preview pictures back for pixel checks: the PNG decoded
// by stb_image, which shares no code with the encoder that wrote it, and the
// colour tests the checks use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* At(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

// False when the file is not a PNG that decodes.
bool ReadPicture(const std::string& path, Picture& picture);

// The pixel as "r,g,b[,a]", for failure messages.
std::string PixelText(const Picture& picture, int x, int y);

// True when the pixel is rgb (0xRRGGBB) shaded: every channel scaled by one
// factor, and that factor no darker than the ambient light leaves a face.
bool IsShadeOf(const Picture& picture, int x, int y, std::uint32_t rgb);

// True when every channel is at or below limit.
bool IsDark(const Picture& picture, int x, int y, int limit = 70);

// Entry of the library's group colour table as 0xRRGGBB.
std::uint32_t TableColor(int entry);
