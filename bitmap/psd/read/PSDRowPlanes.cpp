#include "bitmap/psd/read/PSDRowPlanes.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDChannelDecoder.h"
#include "bitmap/psd/read/PSDReadBands.h"
#include "system/SysRetryIO.h"

namespace {

constexpr int kMostPlanes = 4;

struct RowPass {
  const PSDRowPlane* planes;
  int count;
  const PSDRowPlacement* at;
  ABitMap* map;
  std::atomic<bool> asStream[kMostPlanes];  // the rows did not decode on their own
  std::atomic<bool> fileEnded{false};       // a file channel's samples are not all there
};

std::uint16_t RowCount(const std::uint8_t* table, std::int64_t r) {
  return static_cast<std::uint16_t>((table[2 * r] << 8) | table[2 * r + 1]);
}

// The output of channel row r, or null for a row outside the map.
std::uint8_t* RowOut(const RowPass& pass, int pixelByte, std::int64_t r) {
  const PSDRowPlacement& at = *pass.at;
  const std::int64_t y = at.top + r;
  if (y < 0 || y >= pass.map->height || at.keepTo == at.keepFrom) return nullptr;
  return pass.map->pixels + (y * pass.map->width + at.left + at.keepFrom) * 4 + pixelByte;
}

// One row through a decoder: the dropped samples, the kept ones, the dropped ones.
bool PutRow(PSDChannelDecoder& decoder, std::uint8_t* out, const PSDRowPlacement& at) {
  if (out == nullptr) return decoder.Drop(static_cast<std::size_t>(at.columns));
  return decoder.Drop(static_cast<std::size_t>(at.keepFrom)) &&
         decoder.Put(out, static_cast<std::size_t>(at.keepTo - at.keepFrom), 4) &&
         decoder.Drop(static_cast<std::size_t>(at.columns - at.keepTo));
}

// The kept samples of each row inside the map, read by position (a row's
// kept part is at most the map's width, 30000 bytes).
void RawFileRows(RowPass& pass, const PSDRowPlane& plane, std::int64_t first, std::int64_t last) {
  std::uint8_t row[32 * 1024];
  const PSDRowPlacement& at = *pass.at;
  const std::int64_t kept = at.keepTo - at.keepFrom;
  for (std::int64_t r = first; r < last && !pass.fileEnded.load(std::memory_order_relaxed); ++r) {
    std::uint8_t* out = RowOut(pass, plane.pixelByte, r);
    if (out == nullptr) continue;
    if (kept > static_cast<std::int64_t>(sizeof row) ||
        !PSDReadAt(plane.descriptor, row, kept, plane.fileAt + r * at.columns + at.keepFrom)) {
      pass.fileEnded = true;
      return;
    }
    PSDChannelDecoder decoder(PSDCursor(row, static_cast<std::size_t>(kept)), false);
    decoder.Put(out, static_cast<std::size_t>(kept), 4);
  }
}

void RawRows(RowPass& pass, const PSDRowPlane& plane, std::int64_t first, std::int64_t last) {
  if (plane.descriptor >= 0) return RawFileRows(pass, plane, first, last);
  const std::int64_t columns = pass.at->columns;
  for (std::int64_t r = first; r < last; ++r) {
    std::uint8_t* out = RowOut(pass, plane.pixelByte, r);
    if (out == nullptr) continue;
    PSDCursor row(plane.data.at + r * columns, static_cast<std::size_t>(columns));
    PSDChannelDecoder decoder(row, false);
    PutRow(decoder, out, *pass.at);
  }
}

// False as soon as a row does not decode from its own bytes alone.
bool PackedRows(const RowPass& pass, const PSDRowPlane& plane, std::int64_t first, std::int64_t last) {
  std::uint64_t offset = 0;
  for (std::int64_t r = 0; r < first; ++r) offset += RowCount(plane.table, r);
  const std::uint64_t size = plane.data.Left();
  for (std::int64_t r = first; r < last; ++r) {
    const std::uint16_t count = RowCount(plane.table, r);
    if (offset + count > size) return false;
    PSDChannelDecoder decoder(PSDCursor(plane.data.at + offset, count), true);
    if (!PutRow(decoder, RowOut(pass, plane.pixelByte, r), *pass.at) || !decoder.EndsCleanly()) return false;
    if (r + 1 < pass.at->rows && !decoder.Exhausted()) return false;
    offset += count;
  }
  return true;
}

// Bytes of run-length rows read from a file at once: whole rows, at least
// one, since a row's count is at most 65535; small, since the calling
// thread, a host's, may have a small stack.
constexpr std::uint64_t kPackedChunk = std::uint64_t{64} * 1024;

// As PackedRows, the rows' bytes read by position, a chunk of whole rows at
// a time; a file that ends early ends the pass.
bool PackedFileRows(RowPass& pass, const PSDRowPlane& plane, std::int64_t first, std::int64_t last) {
  std::uint8_t chunk[kPackedChunk];
  std::uint64_t offset = 0;
  for (std::int64_t r = 0; r < first; ++r) offset += RowCount(plane.table, r);
  const std::uint64_t size = plane.data.Left();
  for (std::int64_t r = first; r < last;) {
    std::int64_t end = r;
    std::uint64_t bytes = 0;
    while (end < last && bytes + RowCount(plane.table, end) <= kPackedChunk)
      bytes += RowCount(plane.table, end++);
    if (offset + bytes > size) return false;
    if (!PSDReadAt(plane.descriptor, chunk, static_cast<std::int64_t>(bytes),
                   plane.fileAt + static_cast<std::int64_t>(offset))) {
      pass.fileEnded = true;
      return true;
    }
    for (std::uint64_t at = 0; r < end; ++r) {
      const std::uint16_t count = RowCount(plane.table, r);
      PSDChannelDecoder decoder(PSDCursor(chunk + at, count), true);
      if (!PutRow(decoder, RowOut(pass, plane.pixelByte, r), *pass.at) || !decoder.EndsCleanly())
        return false;
      if (r + 1 < pass.at->rows && !decoder.Exhausted()) return false;
      at += count;
    }
    offset += bytes;
  }
  return true;
}

void DecodeBand(void* context, std::int64_t first, std::int64_t last) {
  RowPass& pass = *static_cast<RowPass*>(context);
  for (int p = 0; p < pass.count; ++p) {
    const PSDRowPlane& plane = pass.planes[p];
    if (!plane.packBits) {
      RawRows(pass, plane, first, last);
      continue;
    }
    if (pass.asStream[p].load(std::memory_order_relaxed)) continue;
    const bool held = plane.descriptor >= 0 ? PackedFileRows(pass, plane, first, last)
                                            : PackedRows(pass, plane, first, last);
    if (!held) pass.asStream[p] = true;
  }
}

// The channel as one stream of runs, as it is stored.
bool StreamPlane(RowPass& pass, const PSDRowPlane& plane) {
  if (plane.descriptor >= 0 && !plane.packBits) {
    RawFileRows(pass, plane, 0, pass.at->rows);
    return !pass.fileEnded;
  }
  // A run-length channel of a file is read whole into its place in the
  // block, which data covers, to be decoded there as one stream.
  if (plane.descriptor >= 0 && !PSDReadAt(plane.descriptor, const_cast<std::uint8_t*>(plane.data.at),
                                          static_cast<std::int64_t>(plane.data.Left()), plane.fileAt)) {
    return false;
  }
  PSDChannelDecoder decoder(plane.data, plane.packBits);
  for (std::int64_t r = 0; r < pass.at->rows; ++r) {
    if (!PutRow(decoder, RowOut(pass, plane.pixelByte, r), *pass.at)) return false;
  }
  return decoder.EndsCleanly();
}

void ClearBand(void* context, std::int64_t first, std::int64_t last) {
  ABitMap& map = *static_cast<ABitMap*>(context);
  const std::int64_t row = map.RowBytes();
  std::memset(map.pixels + first * row, 0, static_cast<std::size_t>((last - first) * row));
}

}  // namespace

bool PSDDecodeRowPlanes(const PSDRowPlane* planes, int count, const PSDRowPlacement& placement,
                        ABitMap& map) {
  if (count < 0 || count > kMostPlanes) return false;
  if (placement.rows == 0 || placement.columns == 0) return true;
  const std::uint64_t samples =
      static_cast<std::uint64_t>(placement.rows) * static_cast<std::uint64_t>(placement.columns);
  for (int p = 0; p < count; ++p) {
    // A raw channel too short for its rows fails wherever it ends.
    if (!planes[p].packBits && !planes[p].data.Has(samples)) return false;
  }
  RowPass pass{planes, count, &placement, &map, {}};
  for (auto& flag : pass.asStream) flag = false;
  // The band count only: a layer may be far wider than the map.
  const std::int64_t bytesPerRow = std::min<std::int64_t>(placement.columns, std::int64_t{1} << 20) * 4;
  PSDRunReadBands(placement.rows, bytesPerRow, DecodeBand, &pass);
  if (pass.fileEnded) return false;
  bool rowsHeld = true;
  for (int p = 0; p < count; ++p) rowsHeld = rowsHeld && !pass.asStream[p];
  if (rowsHeld) return true;
  // Every channel again in order, so that one of the same pixel byte later
  // in the file still has the last word.
  for (int p = 0; p < count; ++p) {
    if (!StreamPlane(pass, planes[p])) return false;
  }
  return true;
}

void PSDClearMap(ABitMap& map) { PSDRunReadBands(map.bufferHeight, map.RowBytes(), ClearBand, &map); }

bool PSDReadAt(int descriptor, std::uint8_t* to, std::int64_t count, std::int64_t at) {
  return count <= 0 || (at >= 0 && SysReadAllAt(descriptor, to, static_cast<std::size_t>(count),
                                                static_cast<std::uint64_t>(at)));
}
