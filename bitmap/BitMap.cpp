// ABitMap storage: allocation, release, single pixels, and the copies from
// cropped maps (the host's bitmap: BitMapHostRecords.cpp).
#include "bitmap/BitMap.h"

#include <climits>
#include <cstring>

#include "bitmap/BitMapMargins.h"
#include "bitmap/Pixel32.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

namespace {

// Bytes of a width x height buffer, or -1 when the size is negative or does
// not fit the allocator's int.
std::int64_t BufferSize(std::int64_t width, std::int64_t height, int bitsPerPixel) {
  if (width < 0 || height < 0 || bitsPerPixel < 0) return -1;
  const std::int64_t bytes = width * height * (bitsPerPixel / 8);
  return bytes > INT_MAX ? -1 : bytes;
}

std::uint8_t* AllocateBytes(std::int64_t bytes, const char* tag) {
  if (bytes < 0) return nullptr;
  return static_cast<std::uint8_t*>(MY_MEM_MALLOC(static_cast<int>(bytes), tag));
}

// The geometry a copy of this map walks must agree with its buffer, or the
// copy would run past it.
bool GeometryIsConsistent(const ABitMap& map) {
  if (map.bufferWidth < 0 || map.bufferHeight < 0 || map.leftMargin < 0 || map.rightMargin < 0 ||
      map.topMargin < 0 || map.bottomMargin < 0) {
    return false;
  }
  const std::int64_t w = std::int64_t{map.leftMargin} + map.bufferWidth + map.rightMargin;
  const std::int64_t h = std::int64_t{map.topMargin} + map.bufferHeight + map.bottomMargin;
  if (w != map.width || h != map.height) return false;
  return map.pixels != nullptr || std::int64_t{map.bufferWidth} * map.bufferHeight == 0;
}

}  // namespace

std::int64_t ABitMap::RowBytes() const { return std::int64_t{bufferWidth} * bitsPerPixel / 8; }

std::int64_t ABitMap::BufferBytes() const {
  return std::int64_t{bufferWidth} * bufferHeight * (bitsPerPixel / 8);
}

void* ABitMap::Allocate(int newWidth, int newHeight, int newBitsPerPixel) {
  if (pixels != nullptr && newWidth == width && newHeight == height) return pixels;
  Free();
  width = bufferWidth = newWidth;
  height = bufferHeight = newHeight;
  bitsPerPixel = newBitsPerPixel;
  pixels = AllocateBytes(BufferSize(newWidth, newHeight, newBitsPerPixel), "ABitMap::Allocate");
  return pixels;
}

void* ABitMap::AllocateCropped(int newWidth, int newHeight, int top, int left, int bottom, int right,
                               int newBitsPerPixel) {
  width = newWidth;
  height = newHeight;
  bitsPerPixel = newBitsPerPixel;
  bufferWidth = right - left;
  bufferHeight = bottom - top;
  leftMargin = left;
  topMargin = top;
  rightMargin = newWidth - right;
  bottomMargin = newHeight - bottom;
  Free();
  if (bufferWidth > 0 && bufferHeight > 0) {
    pixels = AllocateBytes(BufferSize(bufferWidth, bufferHeight, bitsPerPixel), "ABitMap::AllocateCropped");
  }
  return pixels;
}

void ABitMap::Free() {
  MY_MEM_FREE(pixels);
  pixels = nullptr;
}

void ABitMap::FreeAndClear() {
  Free();
  width = 0;
  height = 0;
  bitsPerPixel = 0;
}

ABitMap& ABitMap::Reset() {
  *this = ABitMap{};
  bitsPerPixel = 0;
  return *this;
}

void ABitMap::ClearBuffer() {
  if (pixels != nullptr) std::memset(pixels, 0, static_cast<std::size_t>(BufferBytes()));
}

namespace {

// Buffer index of full-image pixel (x, y), or -1 when it is not stored.
std::int64_t StoredIndex(const ABitMap& map, int x, int y) {
  if (x < map.leftMargin || x >= std::int64_t{map.width} - map.rightMargin) return -1;
  if (y < map.topMargin || y >= std::int64_t{map.height} - map.bottomMargin) return -1;
  return (std::int64_t{y} - map.topMargin) * map.bufferWidth + (std::int64_t{x} - map.leftMargin);
}

}  // namespace

std::uint8_t ABitMap::ReadValue8(int x, int y) const {
  const std::int64_t index = pixels != nullptr && bitsPerPixel >= 8 ? StoredIndex(*this, x, y) : -1;
  return index < 0 ? PixelChannel(defaultValue, 0) : pixels[index];
}

std::uint32_t ABitMap::ReadValue32(int x, int y) const {
  const std::int64_t index = pixels != nullptr && bitsPerPixel >= 32 ? StoredIndex(*this, x, y) : -1;
  return index < 0 ? defaultValue : LoadPixel32(pixels + index * 4);
}

int ABitMap::CreateUnpaddedFrom(ABitMap& source) {
  // Releasing this buffer first would free the source's own pixels.
  if (&source == this) return -1;
  Free();
  if (source.bitsPerPixel != 32 || !GeometryIsConsistent(source)) return -1;
  if (Allocate(source.width, source.height, 32) == nullptr) return -1;
  ClearMargins(*this);

  const std::uint32_t outside = source.defaultValue;
  std::uint8_t* d = pixels;
  FillPixels32(d, outside, std::int64_t{source.topMargin} * bufferWidth);
  d += std::int64_t{source.topMargin} * bufferWidth * 4;
  const std::int64_t rowBytes = std::int64_t{source.bufferWidth} * 4;
  for (int row = 0; row < source.bufferHeight; ++row) {
    FillPixels32(d, outside, source.leftMargin);
    d += std::int64_t{source.leftMargin} * 4;
    std::memcpy(d, source.pixels + row * rowBytes, static_cast<std::size_t>(rowBytes));
    d += rowBytes;
    FillPixels32(d, outside, source.rightMargin);
    d += std::int64_t{source.rightMargin} * 4;
  }
  FillPixels32(d, outside, std::int64_t{source.bottomMargin} * bufferWidth);
  return 0;
}
