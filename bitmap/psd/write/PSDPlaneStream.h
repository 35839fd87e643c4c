// The channel data of a layered file, written straight from the maps: each
// plane is gathered a piece at a time into one of two reused buffers, by
// bands on several threads, while a writer thread hands the other buffer to
// the file. The file's bytes never sit in memory whole, and the gathering
// hides behind the writing.
#pragma once

#include <cstdint>
#include <span>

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
  std::span<const char> before;      // bytes written ahead of the plane (a compression field)
  const void* lastReadOf = nullptr;  // set on the last plane read from a map: that map
};

// Told of each plane's lastReadOf once its last piece is gathered, on the
// calling thread: from then on the writer no longer reads that map.
struct PSDPlanesRead {
  void (*done)(void* context, const void* map) = nullptr;
  void* context = nullptr;
};

// Appends every plane, each of `pixels` bytes and behind its `before` bytes,
// to out, through one pair of buffers for the lot so that the gathering never
// waits for fresh pages. False when a write failed or no buffer could be
// allocated (out is failed then too, so that its commit fails).
bool PSDWritePlanes(SysReplaceFile& out, const PSDStreamPlane* planes, int count, std::int64_t pixels,
                    long threshold, const PSDPlanesRead& read = {});
