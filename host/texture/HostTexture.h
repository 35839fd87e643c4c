// The host's current bitmap for --texture and the thumbnail recipe: an image
// file read into an ABMap record, as the host application keeps its texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/texture/HostPixelAllocator.h"
#include "plugin/HostRecords.h"

// The record points into the store and the store into the pixels, so a
// texture stays where it was loaded: it is neither copied nor moved.
struct HostTexture {
  ABMap record{};
  AMem store{};
  // rows top to bottom, bytes alpha, red, green, blue; resize leaves new
  // bytes undefined
  std::vector<std::uint8_t, HostPixelAllocator<std::uint8_t>> pixels;

  HostTexture() = default;
  HostTexture(const HostTexture&) = delete;
  HostTexture& operator=(const HostTexture&) = delete;
};

// Reads a PNG, JPEG or binary PPM/PGM file (P6/P5) into texture, the format
// known by the file's first bytes: 32 bits a pixel, the whole image stored,
// no margins, outside value 0. Images without alpha get alpha 255. Refuses
// what is not a regular file, images wider or taller than the record's
// 16-bit sizes hold, and damaged files (a JPEG the decoder only warns about
// included). False with error set on failure; the texture then holds no image.
bool LoadHostTexture(const std::string& path, HostTexture& texture, std::string& error);

// Gives the pixels back; the record then holds no image.
void ReleaseHostTexture(HostTexture& texture);
