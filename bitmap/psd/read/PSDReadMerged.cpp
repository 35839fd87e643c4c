// ABitMap::LoadPSD: the merged image of a PSD file into an uncropped 32-bit
// map, file channels 0, 1, 2, 3 into pixel channels 1, 2, 3, 0.
#include <array>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDChannelDecoder.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "system/SysMemory.h"

namespace {

bool sLoadPSDHeaderRecorded = false;

// The planes follow one another; every pixel is written in one pass, the
// channels the file does not give as 0.
bool DecodeRaw(PSDCursor data, const PSDHeader& header, int planes, ABitMap& map) {
  const std::size_t plane = std::size_t{header.rows} * header.columns;
  if (!data.Has(std::uint64_t{plane} * header.channels)) return false;
  static const std::uint8_t kZeros[1] = {0};
  const std::uint8_t* from[4];
  std::size_t step[4];
  for (int c = 0; c < 4; ++c) {
    from[c] = c < planes ? data.at + c * plane : kZeros;
    step[c] = c < planes ? 1 : 0;
  }
  std::uint8_t* p = map.pixels;
  for (std::size_t i = 0; i < plane; ++i, p += 4) {
    p[0] = from[3][i * step[3]];
    p[1] = from[0][i * step[0]];
    p[2] = from[1][i * step[1]];
    p[3] = from[2][i * step[2]];
  }
  return true;
}

// The run-length image: a table of 16-bit byte counts, one a row of each
// channel, then the channels. Each channel is found by the counts of those
// before it and decoded as one stream of rows x columns bytes inside its own
// counted bytes.
bool DecodePackBits(PSDCursor data, const PSDHeader& header, int planes, ABitMap& map) {
  const std::size_t rows = header.rows;
  PSDCursor table = data.Take(std::uint64_t{rows} * 2 * header.channels);
  if (!data.ok) return false;
  std::array<std::uint64_t, kPSDMaxChannels> channelBytes{};
  for (int c = 0; c < header.channels; ++c) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint16_t count = table.Get16();
      // No row of at least one pixel is encoded in 0 bytes.
      if (count == 0) return false;
      channelBytes[c] += count;
    }
  }
  const std::size_t plane = rows * header.columns;
  if (planes < 4) std::memset(map.pixels, 0, plane * 4);
  for (int c = 0; c < header.channels; ++c) {
    PSDCursor channel = data.Take(channelBytes[c]);
    if (!data.ok) return false;  // the file ends inside the image data
    if (c >= planes) continue;
    PSDChannelDecoder decoder(channel, true);
    if (!decoder.Put(map.pixels + kPSDPixelByteOfFileChannel[c], plane, 4) || !decoder.EndsCleanly()) {
      return false;
    }
  }
  return true;
}

}  // namespace

int PSDLoadMergedFromBlock(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha) {
  PSDFileSections sections;
  if (!PSDOpenSections(block, size, sections, sLoadPSDHeaderRecorded)) return PSDRefuse(map);
  const PSDHeader& header = sections.header;
  const int planes = header.channels < (withAlpha ? 4 : 3) ? header.channels : (withAlpha ? 4 : 3);
  PSDCursor data = sections.imageData;
  const std::uint16_t compression = data.Get16();
  if (!PSDAllocateUncropped(map, static_cast<int>(header.columns), static_cast<int>(header.rows))) {
    return PSDRefuse(map);
  }
  const bool decoded = compression == PSDCompressionRaw ? DecodeRaw(data, header, planes, map)
                                                        : DecodePackBits(data, header, planes, map);
  return decoded ? 0 : PSDRefuse(map);
}

int ABitMap::LoadPSD(const char* path, bool withAlpha, char* fileData) {
  if (fileData != nullptr) {
    // A caller's block carries no length; the allocator knows the size of
    // the blocks it gave out, LoadFromFile's among them.
    const int size = Sys_GetMemSize(fileData);
    return PSDLoadMergedFromBlock(*this, reinterpret_cast<const std::uint8_t*>(fileData),
                                  static_cast<std::size_t>(size > 0 ? size : 0), withAlpha);
  }
  return PSDLoadFileThrough(*this, path, withAlpha, PSDLoadMergedFromBlock);
}
