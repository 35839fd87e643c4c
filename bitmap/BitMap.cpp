// ABitMap storage: allocation, release, single pixels, and the copies from
// cropped maps (the host's bitmap: BitMapHostRecords.cpp).
#include "bitmap/BitMap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "bitmap/BitMapMargins.h"
#include "bitmap/Pixel32.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

namespace {

// Bytes of a width x height buffer, or -1 when the size is negative or does
// not fit the allocator's int. The sides are ints, so their product fits 64
// bits; the pixel size is checked against what is left before multiplying.
std::int64_t BufferSize(std::int64_t width, std::int64_t height, int bitsPerPixel) {
  if (width < 0 || height < 0 || bitsPerPixel < 0) return -1;
  if (width > INT_MAX || height > INT_MAX) return -1;
  const std::int64_t pixelsInArea = width * height;
  const std::int64_t pixelBytes = bitsPerPixel / 8;
  if (pixelBytes != 0 && pixelsInArea > INT_MAX / pixelBytes) return -1;
  return pixelsInArea * pixelBytes;
}

// A field computed in 64 bits, held at the ends of int.
std::int32_t HeldInInt(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

std::uint8_t* AllocateBytes(std::int64_t bytes, const char* tag) {
  // Turns the -1 of BufferSize into a null pointer, so a refused size and a failed allocation look
  // the same to callers. It also keeps the narrowing cast below within int range.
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
  // Summed in 64 bits so that large margins cannot wrap around and match width by accident.
  const std::int64_t w = std::int64_t{map.leftMargin} + map.bufferWidth + map.rightMargin;
  const std::int64_t h = std::int64_t{map.topMargin} + map.bufferHeight + map.bottomMargin;
  if (w != map.width || h != map.height) return false;
  // A null buffer is accepted when the stored area is empty: such a map consists of margins alone.
  return map.pixels != nullptr || std::int64_t{map.bufferWidth} * map.bufferHeight == 0;
}

}  // namespace

std::int64_t ABitMap::RowBytes() const {
  if (bufferWidth < 0 || bitsPerPixel < 0) return 0;
  return std::int64_t{bufferWidth} * bitsPerPixel / 8;
}

std::int64_t ABitMap::BufferBytes() const {
  if (bufferWidth < 0 || bufferHeight < 0 || bitsPerPixel < 0) return 0;
  const std::int64_t area = std::int64_t{bufferWidth} * bufferHeight;  // below 2^62
  const std::int64_t pixelBytes = bitsPerPixel / 8;
  if (pixelBytes != 0 && area > INT64_MAX / pixelBytes) return INT64_MAX;
  return area * pixelBytes;
}

void* ABitMap::Allocate(int newWidth, int newHeight, int newBitsPerPixel) {
  // A change of depth alone does not get past this test, so a caller that needs another depth must
  // call Free first, as the Create methods here do.
  if (pixels != nullptr && newWidth == width && newHeight == height) return pixels;
  Free();
  width = bufferWidth = newWidth;
  height = bufferHeight = newHeight;
  bitsPerPixel = newBitsPerPixel;
  // The size fields are already set when this fails, so success must be judged by pixels and not
  // by width or height.
  pixels = AllocateBytes(BufferSize(newWidth, newHeight, newBitsPerPixel), "ABitMap::Allocate");
  return pixels;
}

void* ABitMap::AllocateCropped(int newWidth, int newHeight, int top, int left, int bottom, int right,
                               int newBitsPerPixel) {
  // The edges are any ints, so the sides and margins are worked out in 64
  // bits: an inverted area stays empty however far apart its edges are.
  const std::int64_t storedWidth = std::int64_t{right} - left;
  const std::int64_t storedHeight = std::int64_t{bottom} - top;
  width = newWidth;
  height = newHeight;
  bitsPerPixel = newBitsPerPixel;
  bufferWidth = HeldInInt(storedWidth);
  bufferHeight = HeldInInt(storedHeight);
  leftMargin = left;
  topMargin = top;
  rightMargin = HeldInInt(std::int64_t{newWidth} - right);
  bottomMargin = HeldInInt(std::int64_t{newHeight} - bottom);
  Free();
  // A side that does not fit an int has no buffer: BufferSize refuses it.
  if (storedWidth > 0 && storedHeight > 0) {
    pixels = AllocateBytes(BufferSize(storedWidth, storedHeight, bitsPerPixel), "ABitMap::AllocateCropped");
  }
  return pixels;
}

void ABitMap::Free() {
  MY_MEM_FREE(pixels);
  // Null is how the other methods recognise a map without a buffer.
  pixels = nullptr;
}

// The buffer size, margins and defaultValue keep their old values; Reset is the call that clears
// those too.
void ABitMap::FreeAndClear() {
  Free();
  width = 0;
  height = 0;
  bitsPerPixel = 0;
}

ABitMap& ABitMap::Reset() {
  *this = ABitMap{};
  // A default-constructed map has a depth of 32, so the 0 has to be set separately.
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
  // With margins left 20 and top 10 and a 50-pixel-wide buffer, (25, 12) gives 2 * 50 + 5 = 105.
  return (std::int64_t{y} - map.topMargin) * map.bufferWidth + (std::int64_t{x} - map.leftMargin);
}

}  // namespace

std::uint8_t ABitMap::ReadValue8(int x, int y) const {
  const std::int64_t index = pixels != nullptr && bitsPerPixel >= 8 ? StoredIndex(*this, x, y) : -1;
  return index < 0 ? PixelChannel(defaultValue, 0) : pixels[index];
}

std::uint32_t ABitMap::ReadValue32(int x, int y) const {
  const std::int64_t index = pixels != nullptr && bitsPerPixel >= 32 ? StoredIndex(*this, x, y) : -1;
  // The index counts pixels, so it is scaled to bytes: pixel 105 starts at byte 420.
  return index < 0 ? defaultValue : LoadPixel32(pixels + index * 4);
}

int ABitMap::CreateUnpaddedFrom(ABitMap& source) {
  // Releasing this buffer first would free the source's own pixels.
  if (&source == this) return -1;
  Free();
  // Checked after Free, so a refused source still costs this map its buffer.
  if (source.bitsPerPixel != 32 || !GeometryIsConsistent(source)) return -1;
  if (Allocate(source.width, source.height, 32) == nullptr) return -1;
  ClearMargins(*this);

  const std::uint32_t outside = source.defaultValue;
  std::uint8_t* d = pixels;
  // After Allocate, bufferWidth is the source's full width, hence the length of a whole margin
  // row.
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
