// The channel data of a layered file, written straight from the maps: each
// plane is gathered a piece at a time into one of two reused buffers, by
// bands on several threads, while a writer thread hands the other buffer to
// the file. The file's bytes never sit in memory whole, and the gathering
// hides behind the writing.
#pragma once

#include <cstdint>

#include "system/SysReplaceFile.h"

// What one plane of `pixels` bytes holds, taken from an uncropped 32-bit map.
enum class PSDPlaneSource : std::uint8_t {
  PixelByte,  // byte `pixelByte` of each pixel
  BelowMask,  // 255 where the pixel's 32-bit value is below the threshold (signed), else 0
  Opaque,     // 255 everywhere; the map is not read
};

struct PSDStreamPlane {
  PSDPlaneSource source = PSDPlaneSource::Opaque;
  const std::uint8_t* pixels = nullptr;
  int pixelByte = 0;
  bool compressionField = false;  // the plane starts with a 2-byte compression field 0
};

// Appends every plane, each of `pixels` bytes, to out. False when a write
// failed or no buffer could be allocated (out is failed then too, so that its
// commit fails).
bool PSDWritePlanes(SysReplaceFile& out, const PSDStreamPlane* planes, int count, std::int64_t pixels,
                    long threshold);
