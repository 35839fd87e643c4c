// The host's current bitmap for --texture and the thumbnail recipe: an image
// file read into an ABMap record, as the host application keeps its texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/HostRecords.h"

// The record points into the store and the store into the pixels, so a
// texture stays where it was loaded: it is neither copied nor moved.
struct HostTexture {
  ABMap record{};
  AMem store{};
  std::vector<std::uint8_t> pixels;   // rows top to bottom, bytes alpha, red, green, blue

  HostTexture() = default;
  HostTexture(const HostTexture&) = delete;
  HostTexture& operator=(const HostTexture&) = delete;
};

// Reads a PNG, JPEG or binary PPM/PGM file (P6/P5) into texture: 32 bits a
// pixel, the whole image stored, no margins, outside value 0. Images without
// alpha get alpha 255. Refuses what is not a regular file and images wider or
// taller than the record's 16-bit sizes hold. False with error set on failure.
bool LoadHostTexture(const std::string& path, HostTexture& texture, std::string& error);

// Gives the pixels back; the record then holds no image.
void ReleaseHostTexture(HostTexture& texture);
