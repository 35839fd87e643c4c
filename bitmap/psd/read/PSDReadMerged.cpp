// ABitMap::LoadPSD: the merged image of a PSD file into an uncropped 32-bit
// map, file channels 0, 1, 2, 3 into pixel channels 1, 2, 3, 0.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDChannelDecoder.h"
#include "bitmap/psd/read/PSDReadBands.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "bitmap/psd/read/PSDRowPlanes.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

namespace {

bool sLoadPSDHeaderRecorded = false;

// The file channels the map takes: red, green, blue and, with alpha, the
// fourth, as far as the file has them.
int PlanesTaken(const PSDHeader& header, bool withAlpha) {
  const int wanted = withAlpha ? 4 : 3;
  return header.channels < wanted ? header.channels : wanted;
}

struct RawPass {
  const std::uint8_t* from[4];
  std::size_t step[4];
  std::uint8_t* pixels;
  std::int64_t columns;
};

void RawBand(void* context, std::int64_t first, std::int64_t last) {
  const RawPass& pass = *static_cast<const RawPass*>(context);
  const std::size_t end = static_cast<std::size_t>(last * pass.columns);
  std::uint8_t* p = pass.pixels + first * pass.columns * 4;
  for (std::size_t i = static_cast<std::size_t>(first * pass.columns); i < end; ++i, p += 4) {
    p[0] = pass.from[3][i * pass.step[3]];
    p[1] = pass.from[0][i * pass.step[0]];
    p[2] = pass.from[1][i * pass.step[1]];
    p[3] = pass.from[2][i * pass.step[2]];
  }
}

// The planes follow one another; every pixel is written in one pass, the
// channels the file does not give as 0, in bands of rows.
bool DecodeRaw(PSDCursor data, const PSDHeader& header, int planes, ABitMap& map) {
  const std::size_t plane = std::size_t{header.rows} * header.columns;
  if (!data.Has(std::uint64_t{plane} * header.channels)) return false;
  static const std::uint8_t kZeros[1] = {0};
  RawPass pass{{}, {}, map.pixels, header.columns};
  for (int c = 0; c < 4; ++c) {
    pass.from[c] = c < planes ? data.at + c * plane : kZeros;
    pass.step[c] = c < planes ? 1 : 0;
  }
  PSDRunReadBands(header.rows, std::int64_t{header.columns} * 4, RawBand, &pass);
  return true;
}

// Raw planes straight from an open file: each band reads a few rows of every
// plane by position into a buffer of its own, in the cache, and interleaves
// them from there, so the planes never pass through a block of the file.
struct RawFilePass {
  int descriptor;
  std::int64_t planesAt;  // the first plane's first byte in the file
  std::int64_t plane;     // bytes of a plane
  int planes;             // planes the map takes; its other channels are 0
  std::uint8_t* pixels;
  std::int64_t columns;
  std::atomic<bool> shortRead{false};
};

// A band's rows of one plane at a time, at least one whole row (30000 bytes
// at most); small, since the calling thread, a host's, may have a small stack.
constexpr std::int64_t kRawRowsBuffer = std::int64_t{32} * 1024;

// Plane c's samples (or zeros past the file's planes) into byte
// kPSDPixelByteOfFileChannel[c] of count pixels.
void SpreadPlane(const std::uint8_t* samples, std::int64_t count, int c, std::uint8_t* pixels) {
  std::uint8_t* p = pixels + kPSDPixelByteOfFileChannel[c];
  if (samples == nullptr) {
    for (std::int64_t i = 0; i < count; ++i) p[4 * i] = 0;
    return;
  }
  for (std::int64_t i = 0; i < count; ++i) p[4 * i] = samples[i];
}

void RawFileBand(void* context, std::int64_t first, std::int64_t last) {
  RawFilePass& pass = *static_cast<RawFilePass*>(context);
  std::uint8_t buffer[kRawRowsBuffer];
  const std::int64_t rowsAtOnce = std::max<std::int64_t>(1, kRawRowsBuffer / pass.columns);
  for (std::int64_t row = first; row < last && !pass.shortRead.load(std::memory_order_relaxed);
       row += rowsAtOnce) {
    const std::int64_t n = (std::min(last, row + rowsAtOnce) - row) * pass.columns;
    std::uint8_t* pixels = pass.pixels + row * pass.columns * 4;
    for (int c = 0; c < 4; ++c) {
      if (c >= pass.planes) {
        SpreadPlane(nullptr, n, c, pixels);
        continue;
      }
      if (!PSDReadAt(pass.descriptor, buffer, n, pass.planesAt + c * pass.plane + row * pass.columns)) {
        pass.shortRead = true;
        return;
      }
      SpreadPlane(buffer, n, c, pixels);
    }
  }
}

bool DecodeRawFromFile(const PSDOpenFile& open, std::int64_t planesAt, const PSDHeader& header, int planes,
                       ABitMap& map) {
  RawFilePass pass{open.Descriptor(), planesAt,      std::int64_t{header.rows} * header.columns, planes,
                   map.pixels,        header.columns};
  PSDRunReadBands(header.rows, std::int64_t{header.columns} * 4, RawFileBand, &pass);
  if (pass.shortRead) Sys_BreakToDebugger();  // the file shrank since its size was taken
  return !pass.shortRead;
}

// The run-length image: a table of 16-bit byte counts, one a row of each
// channel, then the channels. Each channel is found by the counts of those
// before it and decoded inside its own counted bytes (PSDRowPlanes.h).
bool DecodePackBits(PSDCursor data, const PSDHeader& header, int planes, const PSDOpenFile* file,
                    ABitMap& map) {
  const std::size_t rows = header.rows;
  PSDCursor table = data.Take(std::uint64_t{rows} * 2 * header.channels);
  if (!data.ok) return false;
  const std::uint8_t* tableStart = table.at;
  std::array<std::uint64_t, kPSDMaxChannels> channelBytes{};
  for (int c = 0; c < header.channels; ++c) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint16_t count = table.Get16();
      // No row of at least one pixel is encoded in 0 bytes.
      if (count == 0) return false;
      channelBytes[c] += count;
    }
  }
  PSDRowPlane decoded[4];
  for (int c = 0; c < header.channels; ++c) {
    PSDCursor channel = data.Take(channelBytes[c]);
    if (!data.ok) return false;  // the file ends inside the image data
    if (c >= planes) continue;
    decoded[c] = {true, tableStart + c * rows * 2, channel, kPSDPixelByteOfFileChannel[c]};
    if (file != nullptr) {
      decoded[c].descriptor = file->Descriptor();
      decoded[c].fileAt = channel.at - reinterpret_cast<const std::uint8_t*>(file->block);
    }
  }
  if (planes < 4) PSDClearMap(map);
  const PSDRowPlacement whole{header.rows, header.columns, 0, 0, 0, header.columns};
  return PSDDecodeRowPlanes(decoded, planes, whole, map);
}

// LoadPSD of a path: the file's head, then raw planes read straight into
// the map, or the run-length table read into the block and the runs read by
// position (into the block too for a channel decoded as one stream). A file
// whose head does not fit it is read whole, for the block reader to refuse.
int LoadMergedFromPath(ABitMap& map, const char* path, bool withAlpha) {
  PSDOpenFile open;
  PSDFileHead head;
  bool located = false;
  if (!PSDOpenFileHead(path, open, head, located)) return PSDRefuse(map);
  const auto* block = reinterpret_cast<const std::uint8_t*>(open.block);
  const auto size = static_cast<std::size_t>(open.size);
  if (!located) return PSDLoadMergedFromBlock(map, block, size, withAlpha);
  PSDFileSections sections;
  if (!PSDOpenSections(block, size, sections, sLoadPSDHeaderRecorded)) return PSDRefuse(map);
  const PSDHeader& header = sections.header;
  PSDCursor data = sections.imageData;
  // The sections held: the compression is raw or run-length.
  const bool raw = data.Get16() == PSDCompressionRaw;
  if (!raw) {
    const std::int64_t table = std::int64_t{header.rows} * 2 * header.channels;
    if (!PSDReadFileRange(open, head.imageRead, std::min<std::int64_t>(open.size, head.imageRead + table))) {
      return PSDRefuse(map);
    }
  }
  if (!PSDAllocateUncropped(map, static_cast<int>(header.columns), static_cast<int>(header.rows))) {
    return PSDRefuse(map);
  }
  const int planes = PlanesTaken(header, withAlpha);
  const bool decoded = raw ? DecodeRawFromFile(open, head.imageAt + 2, header, planes, map)
                           : DecodePackBits(data, header, planes, &open, map);
  return decoded ? 0 : PSDRefuse(map);
}

}  // namespace

int PSDLoadMergedFromBlock(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha) {
  PSDFileSections sections;
  if (!PSDOpenSections(block, size, sections, sLoadPSDHeaderRecorded)) return PSDRefuse(map);
  const PSDHeader& header = sections.header;
  const int planes = PlanesTaken(header, withAlpha);
  PSDCursor data = sections.imageData;
  const std::uint16_t compression = data.Get16();
  if (!PSDAllocateUncropped(map, static_cast<int>(header.columns), static_cast<int>(header.rows))) {
    return PSDRefuse(map);
  }
  const bool decoded = compression == PSDCompressionRaw ? DecodeRaw(data, header, planes, map)
                                                        : DecodePackBits(data, header, planes, nullptr, map);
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
  return LoadMergedFromPath(*this, path, withAlpha);
}
