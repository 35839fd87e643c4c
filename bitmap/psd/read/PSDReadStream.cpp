// The PSD reader on an open file, section by section. Every length read from
// the file is checked against the file's size before the position moves, so
// no section length can carry a read (or, on a file open for writing, a seek
// that would grow the file) past its end.
#include <climits>
#include <cstdint>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDCursor.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/read/PSDChannelDecoder.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "system/SysFile.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

namespace {

// Exactly count bytes at the position, or false.
bool ReadExactly(void* file, void* buffer, std::int64_t count) {
  // Sys_FileRead takes its count as an int, so a larger count is refused before the cast. A count
  // of 0 succeeds without touching the file.
  if (count < 0 || count > INT_MAX) return false;
  return count == 0 || Sys_FileRead(file, buffer, static_cast<int>(count)) == count;
}

bool ReadBig32(void* file, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (!ReadExactly(file, bytes, 4)) return false;
  PSDCursor in(bytes, 4);
  value = in.Get32();
  return true;
}

bool ReadBig16(void* file, std::uint16_t& value) {
  std::uint8_t bytes[2];
  if (!ReadExactly(file, bytes, 2)) return false;
  PSDCursor in(bytes, 2);
  value = in.Get16();
  return true;
}

std::int64_t BytesLeft(void* file) { return std::int64_t{Sys_FileGetSize(file)} - Sys_FileGetPos(file); }

// Moves forward count bytes when they are all in the file.
bool SkipForward(void* file, std::int64_t count) {
  if (count < 0 || count > BytesLeft(file)) return false;
  if (count == 0) return true;
  return Sys_FileSeek(file, static_cast<int>(count), true) >= 0;
}

// Run before any size is computed from these values. alphaIndex counts from 0 and must lie below
// channelCount; the last test keeps an 8-bit map, one byte a pixel, within an int.
bool ShapeIsReadable(int rows, int columns, int channelCount, int alphaIndex) {
  return rows >= 1 && rows <= kPSDMaxSide && columns >= 1 && columns <= kPSDMaxSide && channelCount >= 1 &&
         channelCount <= kPSDMaxChannels && alphaIndex >= 0 && alphaIndex < channelCount &&
         std::int64_t{rows} * columns <= INT_MAX;
}

bool LoadRawAlpha(void* file, int rows, int columns, int alphaIndex, ABitMap& map) {
  const std::int64_t plane = std::int64_t{rows} * columns;
  // The file need only reach the end of the wanted plane. With 10 rows, 20 columns and alphaIndex
  // 3, a plane is 200 bytes: 800 must be left, 600 are skipped and 200 read. Testing this first
  // means no map is allocated for a file that is too short.
  if (plane * (alphaIndex + 1) > BytesLeft(file)) return false;
  if (!SkipForward(file, plane * alphaIndex)) return false;
  if (map.Allocate(columns, rows, 8) == nullptr) return false;
  map.leftMargin = map.rightMargin = map.topMargin = map.bottomMargin = 0;
  return ReadExactly(file, map.pixels, plane);
}

// The row counts of every channel, those of channel alphaIndex kept; the
// channel's bytes are then read behind a compression field and its counts,
// the form ReadAlphaFromBuffer decodes.
bool LoadPackBitsAlpha(void* file, int rows, int columns, int channelCount, int alphaIndex, ABitMap& map) {
  const std::int64_t tableBytes = std::int64_t{rows} * 2;
  if (tableBytes * channelCount > BytesLeft(file)) return false;
  // Two tables of one channel's size are enough: counts is overwritten by each channel that is not
  // wanted, while kept holds the wanted channel's counts until they are copied into the buffer.
  auto* counts = static_cast<std::uint8_t*>(MY_MEM_MALLOC(static_cast<int>(tableBytes), "AlphaRowCounts"));
  auto* kept = static_cast<std::uint8_t*>(MY_MEM_MALLOC(static_cast<int>(tableBytes), "AlphaRowCounts"));
  bool ok = counts != nullptr && kept != nullptr;
  std::int64_t skip = 0, length = 0;
  // All channels' tables are read, even those after alphaIndex, because the channel data starts
  // only behind the last of them. With alphaIndex 1 and channel totals of 500, 300 and 400, skip
  // becomes 500 and length 300.
  for (int c = 0; ok && c < channelCount; ++c) {
    ok = ReadExactly(file, c == alphaIndex ? kept : counts, tableBytes);
    PSDCursor table(c == alphaIndex ? kept : counts, static_cast<std::size_t>(tableBytes));
    for (int r = 0; ok && r < rows; ++r) {
      const std::uint16_t count = table.Get16();
      // A row has at least one pixel and cannot be encoded in 0 bytes.
      if (count == 0) ok = false;
      if (c < alphaIndex) skip += count;
      if (c == alphaIndex) length += count;
    }
  }
  MY_MEM_FREE(counts);
  // The position is now at the first channel's data, so skip leads to the wanted channel. Both
  // sums are 64-bit and are compared with what the file still holds before the buffer is
  // allocated.
  ok = ok && length > 0 && skip + length <= BytesLeft(file) && SkipForward(file, skip);
  const std::int64_t bufferBytes = 2 + tableBytes + length;
  std::uint8_t* buffer = nullptr;
  if (ok)
    buffer = static_cast<std::uint8_t*>(MY_MEM_MALLOC(static_cast<int>(bufferBytes), "AlphaChannelLoad"));
  // buffer is still null when an earlier step failed, so this one test covers those failures and a
  // failed allocation.
  ok = buffer != nullptr;
  if (ok) {
    // The compression field is a big-endian 16-bit value, so its high byte comes first.
    buffer[0] = 0;
    buffer[1] = PSDCompressionPackBits;
    Sys_MemCopy(buffer + 2, kept, static_cast<int>(tableBytes));
    // ReadAlphaFromBuffer reports success as 0, unlike the functions of this reader that return 1.
    ok = ReadExactly(file, buffer + 2 + tableBytes, length) &&
         map.ReadAlphaFromBuffer(reinterpret_cast<char*>(buffer), static_cast<int>(bufferBytes), columns,
                                 rows, 8, 0, 0, rows, columns) == 0;
  }
  MY_MEM_FREE(kept);
  MY_MEM_FREE(buffer);
  return ok;
}

}  // namespace

// Fills a local header and copies it out only on success, so the caller's header is unchanged when
// 0 is returned.
int PSDFileReadHeader(void* file, PSDHeader* header) {
  std::uint8_t bytes[kPSDHeaderFileSize];
  if (header == nullptr || !ReadExactly(file, bytes, sizeof bytes)) return 0;
  PSDCursor in(bytes, sizeof bytes);
  PSDHeader read{};
  if (!PSDReadHeaderFields(in, read)) return 0;
  // The length prefix of the colour mode data follows the fixed fields; PSDReadHeaderFields leaves
  // this member at 0.
  read.colorModeDataLength = in.Get32();
  *header = read;
  return 1;
}

int PSDFileSkipSection(void* file) {
  std::uint32_t length = 0;
  if (!ReadBig32(file, length)) return 0;
  return SkipForward(file, length) ? 1 : 0;
}

// Leaves the position at the section's first byte, where PSDFileSkipSection moves past the whole
// section. An empty section gives 0, so failure has to be -1.
int PSDFileReadSectionSize(void* file) {
  std::uint32_t length = 0;
  if (!ReadBig32(file, length) || length > static_cast<std::uint64_t>(BytesLeft(file))) return -1;
  return static_cast<int>(length);
}

// The position must be at the compression field of the image data. The map's old contents are
// freed first, whatever the outcome, and a failure in either loader ends in FreeAndClear here, so
// the loaders need not clean up the map themselves.
int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns, int channelCount, int alphaIndex,
                                       ABitMap& map) {
  std::uint16_t compression = 0;
  map.Free();
  bool loaded = false;
  if (ShapeIsReadable(rows, columns, channelCount, alphaIndex) && ReadBig16(file, compression)) {
    if (compression == PSDCompressionRaw) {
      loaded = LoadRawAlpha(file, rows, columns, alphaIndex, map);
    } else if (compression == PSDCompressionPackBits) {
      loaded = LoadPackBitsAlpha(file, rows, columns, channelCount, alphaIndex, map);
    } else {
      Sys_BreakToDebugger();
    }
  }
  if (!loaded) map.FreeAndClear();
  return loaded ? 1 : 0;
}
