// Channel data of layered PSD files: a map's channels in the raw stored form
// (a 2-byte compression field 0, then the samples row by row) that layer
// channel data and the merged image share.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDPut.h"

using namespace psd_put;

namespace {

// The writers walk the margins and the buffer as the fields describe them;
// fields that contradict each other would take the walk outside the buffer.
bool GeometryIsSound(const ABitMap& map) {
  if (map.width < 0 || map.height < 0 || map.bufferWidth < 0 || map.bufferHeight < 0 || map.leftMargin < 0 ||
      map.rightMargin < 0 || map.topMargin < 0 || map.bottomMargin < 0) {
    return false;
  }
  const std::int64_t w = std::int64_t{map.leftMargin} + map.bufferWidth + map.rightMargin;
  const std::int64_t h = std::int64_t{map.topMargin} + map.bufferHeight + map.bottomMargin;
  if (w != map.width || h != map.height) return false;
  return map.pixels != nullptr || std::int64_t{map.bufferWidth} * map.bufferHeight == 0;
}

// Byte offset within a pixel of file channel 0-3 (red, green, blue, then
// channel 0), or -1 where the pixel has none. A 24-bit pixel is read as the
// single-layer writer reads it, its last byte as red: blue, green, red in
// memory, three bytes a pixel.
int FileChannelOffset(int bitsPerPixel, int fileChannel) {
  if (fileChannel < 0 || fileChannel > 3) return -1;
  if (bitsPerPixel == 32) return fileChannel == 3 ? 0 : fileChannel + 1;
  if (bitsPerPixel == 24) return fileChannel == 3 ? -1 : 2 - fileChannel;
  return -1;
}

// The stored pixels' bytes at `count` offsets into `count` planes, in one
// pass over the buffer: plane c starts at planes[c].
void PutStoredChannels(const ABitMap& map, char* const* planes, const int* offsets, int count) {
  const std::int64_t stride = map.bitsPerPixel / 8;
  const std::int64_t pixels = std::int64_t{map.bufferWidth} * map.bufferHeight;
  if (pixels == 0) return;
  const std::uint8_t* s = map.pixels;
  if (count == 3) {
    char* r = planes[0];
    char* g = planes[1];
    char* b = planes[2];
    for (std::int64_t i = 0; i < pixels; ++i, s += stride) {
      r[i] = static_cast<char>(s[offsets[0]]);
      g[i] = static_cast<char>(s[offsets[1]]);
      b[i] = static_cast<char>(s[offsets[2]]);
    }
    return;
  }
  for (std::int64_t i = 0; i < pixels; ++i, s += stride) {
    for (int c = 0; c < count; ++c) planes[c][i] = static_cast<char>(s[offsets[c]]);
  }
}

char* PutFill(char* d, char fill, std::int64_t count) {
  if (count > 0) std::memset(d, fill, static_cast<std::size_t>(count));
  return d + (count > 0 ? count : 0);
}

// Full-image rows of one byte a pixel: margins as `fill`, each stored pixel
// as `byteOf` gives it, and `rowGap` bytes passed over (left as they are)
// after every row.
template <typename ByteOf>
char* PutFullRows(const ABitMap& map, char* d, char fill, std::int64_t rowGap, ByteOf byteOf) {
  for (int y = 0; y < map.height; ++y) {
    const int row = y - map.topMargin;
    if (row < 0 || row >= map.bufferHeight) {
      d = PutFill(d, fill, map.width);
    } else {
      d = PutFill(d, fill, map.leftMargin);
      for (int x = 0; x < map.bufferWidth; ++x) *d++ = static_cast<char>(byteOf(row, x));
      d = PutFill(d, fill, map.rightMargin);
    }
    d += rowGap;
  }
  return d;
}

bool IsBelow(std::uint32_t value, long threshold) { return static_cast<std::int32_t>(value) < threshold; }

}  // namespace

char* ABitMap::WriteRGBToBuffer(char* destination, int unused, bool withAlpha, bool singleHeader) const {
  (void)unused;
  if ((bitsPerPixel != 24 && bitsPerPixel != 32) || (bitsPerPixel == 24 && withAlpha) ||
      !GeometryIsSound(*this)) {
    return destination;
  }
  const std::int64_t pixels = std::int64_t{bufferWidth} * bufferHeight;
  const int channels = withAlpha ? 4 : 3;
  char* planes[4];
  int offsets[4];
  char* d = destination;
  for (int c = 0; c < channels; ++c) {
    if (c == 0 || !singleHeader) d = PSDPut16(d, 0);
    planes[c] = d;
    offsets[c] = FileChannelOffset(bitsPerPixel, c);
    d += pixels;
  }
  PutStoredChannels(*this, planes, offsets, channels);
  return d;
}

char* ABitMap::Write8ToBuffer(char* destination, unsigned char fill, bool fullSize, bool withHeader) const {
  if (bitsPerPixel != 8 || !GeometryIsSound(*this)) return destination;
  char* d = destination;
  if (withHeader) d = PSDPut16(d, 0);
  if (!fullSize) return PSDPutBytes(d, pixels, static_cast<std::size_t>(BufferBytes()));
  return PutFullRows(*this, d, static_cast<char>(fill), 0,
                     [this](int row, int x) { return pixels[std::int64_t{row} * bufferWidth + x]; });
}

char* ABitMap::WriteAlphaToBuffer(char* destination, long threshold, char fill, int depth,
                                  bool fullSize) const {
  if (bitsPerPixel != 32 || !GeometryIsSound(*this)) return destination;
  char* d = PSDPut16(destination, 0);
  if (depth != 8) return d;
  const auto alphaOf = [this, threshold](int row, int x) -> std::uint8_t {
    return IsBelow(LoadPixel32(pixels + 4 * (std::int64_t{row} * bufferWidth + x)), threshold) ? 255 : 0;
  };
  if (fullSize) return PutFullRows(*this, d, fill, 0, alphaOf);
  for (int row = 0; row < bufferHeight; ++row) {
    for (int x = 0; x < bufferWidth; ++x) *d++ = static_cast<char>(alphaOf(row, x));
  }
  return d;
}

char* ABitMap::WriteOneRGBAOffsetToBuffer(char* destination, int unused, int fileChannel, int rowGap) const {
  (void)unused;
  const int offset = FileChannelOffset(bitsPerPixel, fileChannel);
  if (offset < 0 || rowGap < 0 || !GeometryIsSound(*this)) return destination;
  const std::int64_t stride = bitsPerPixel / 8;
  return PutFullRows(*this, destination, 0, rowGap, [this, stride, offset](int row, int x) {
    return pixels[(std::int64_t{row} * bufferWidth + x) * stride + offset];
  });
}
