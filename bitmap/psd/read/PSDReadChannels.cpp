// The two buffer decoders: one stored channel (a compression field, for
// run-length data the row counts, then the data) into an 8-bit map of its
// own or into one channel of a 32-bit map.
#include <algorithm>
#include <cstdint>

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDChannelDecoder.h"
#include "system/SysHooks.h"

namespace {

// Decodes the channel after its compression field into count bytes at out,
// stride apart. The data must fill them exactly: a run past the end, input
// that ends early, and bytes left over are all refused.
bool DecodeStoredChannel(PSDCursor in, std::uint16_t compression, int rows, std::uint8_t* out,
                         std::uint64_t count, std::size_t stride) {
  if (compression == PSDCompressionRaw) {
    if (in.Left() != count) return false;
  } else if (compression == PSDCompressionPackBits) {
    in.Skip(std::uint64_t{static_cast<unsigned>(rows)} * 2);  // the counts only locate rows
    if (!in.ok) return false;
  } else {
    return false;
  }
  PSDChannelDecoder decoder(in, compression == PSDCompressionPackBits);
  return decoder.Put(out, static_cast<std::size_t>(count), stride) && decoder.EndsCleanly() &&
         decoder.Exhausted();
}

bool AreaIsSound(int width, int height, int top, int left, int bottom, int right, int bitsPerPixel) {
  return width >= 0 && height >= 0 && top >= 0 && left >= 0 && top <= bottom && left <= right &&
         bottom <= height && right <= width && bitsPerPixel >= 8 && bitsPerPixel <= 64 &&
         bitsPerPixel % 8 == 0;
}

// Whether length bytes can hold a stored channel of the area: raw data is the
// compression field and every byte; run-length data at least the field, the
// row counts and one two-byte run for every 128 bytes. Checked before the
// buffer is allocated, so a short buffer never costs a large block.
bool DataCanHoldTheArea(const char* data, int length, std::int64_t rows, std::int64_t areaBytes) {
  const std::uint16_t compression = PSDCursor(data, static_cast<std::size_t>(length)).Get16();
  const std::int64_t after = std::int64_t{length} - 2;
  if (compression == PSDCompressionRaw) return after == areaBytes;
  if (compression == PSDCompressionPackBits) return after >= rows * 2 + (areaBytes + 127) / 128 * 2;
  return false;
}

}  // namespace

int ABitMap::ReadAlphaFromBuffer(char* data, int length, int mapWidth, int mapHeight, int mapBitsPerPixel,
                                 int top, int left, int bottom, int right) {
  if (data == nullptr || length < 2 ||
      !AreaIsSound(mapWidth, mapHeight, top, left, bottom, right, mapBitsPerPixel)) {
    Sys_BreakToDebugger();
    return -1;
  }
  const bool empty = bottom == top || right == left;
  // No int length holds 2^50 bytes in either form, so larger areas are held
  // there and the product stays in 64 bits.
  const std::int64_t areaPixels = (std::int64_t{right} - left) * (std::int64_t{bottom} - top);
  const std::int64_t areaBytes = std::min(areaPixels, std::int64_t{1} << 50) * (mapBitsPerPixel / 8);
  if (!DataCanHoldTheArea(data, length, std::int64_t{bottom} - top, areaBytes)) {
    Sys_BreakToDebugger();
    FreeAndClear();
    return -1;
  }
  if (AllocateCropped(mapWidth, mapHeight, top, left, bottom, right, mapBitsPerPixel) == nullptr && !empty) {
    return -1;
  }
  PSDCursor in(data, static_cast<std::size_t>(length));
  const std::uint16_t compression = in.Get16();
  if (!DecodeStoredChannel(in, compression, bufferHeight, pixels, static_cast<std::uint64_t>(BufferBytes()),
                           1)) {
    Sys_BreakToDebugger();
    FreeAndClear();
    return -1;
  }
  return 0;
}

int ABitMap::ReadRGBAChannelFromBuffer(char* data, int length, int fileChannel) {
  if (data == nullptr || length < 2 || fileChannel < 0 || fileChannel > 3 || bitsPerPixel < 32 ||
      bitsPerPixel % 8 != 0 || bufferWidth < 0 || bufferHeight < 0 ||
      (pixels == nullptr && BufferBytes() > 0)) {
    Sys_BreakToDebugger();
    return -1;
  }
  if (length == 2) return 0;
  PSDCursor in(data, static_cast<std::size_t>(length));
  const std::uint16_t compression = in.Get16();
  static constexpr int kPixelByte[4] = {1, 2, 3, 0};
  const std::size_t stride = static_cast<std::size_t>(bitsPerPixel / 8);
  std::uint8_t* first = pixels == nullptr ? nullptr : pixels + kPixelByte[fileChannel];
  const std::uint64_t count =
      std::uint64_t{static_cast<unsigned>(bufferWidth)} * static_cast<unsigned>(bufferHeight);
  if (!DecodeStoredChannel(in, compression, bufferHeight, first, count, stride)) {
    Sys_BreakToDebugger();
    return -1;
  }
  return 0;
}
