// Stored channels of one shape decoded into a 32-bit map a band of rows at a
// time, the bands on several threads when the image is large.
//
// A run-length channel is found row by row through its table of row byte
// counts. The reading that decides, though, is the channel as one stream of
// runs (PSDChannelDecoder), which lets a run go on into the next row and
// ignores where the counts say a row ends. The two agree whenever every row
// decodes from its own counted bytes alone, ending at the end of a run with
// nothing but no-op headers after it (any bytes may follow the last row).
// Writers produce such rows; for any other channel the row-by-row result is
// dropped and the channel is decoded again as one stream, so the map is the
// same either way.
#pragma once

#include <cstdint>

#include "bitmap/psd/PSDCursor.h"

struct ABitMap;

struct PSDRowPlane {
  bool packBits = false;
  const std::uint8_t* table = nullptr;  // run-length: `rows` 16-bit counts, none of them 0
  PSDCursor data;                       // the samples or runs, from the first row to the channel's end
  int pixelByte = 0;                    // where the samples go in each 4-byte pixel
  // A channel may be read from an open file instead of data, which then only
  // bounds it: its first byte (after the table) is byte fileAt of the
  // descriptor's file. data covers the channel's place in the file's block;
  // a run-length channel that must be decoded as one stream is read there.
  int descriptor = -1;
  std::int64_t fileAt = 0;
};

// Where the channel's rows x columns samples go: channel row r is map row
// top + r; of each row the samples [keepFrom, keepTo) go to the map's columns
// from left + keepFrom on, the others are read and dropped, and so are rows
// outside the map. keepTo <= columns, left + keepFrom >= 0 and
// left + keepTo <= the map's width.
struct PSDRowPlacement {
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::int64_t top = 0;
  std::int64_t left = 0;
  std::int64_t keepFrom = 0;
  std::int64_t keepTo = 0;
};

// Decodes `count` channels of that shape into map. False when one does not
// hold its samples, or a file ends before them (the map's bytes are then
// undefined).
bool PSDDecodeRowPlanes(const PSDRowPlane* planes, int count, const PSDRowPlacement& placement, ABitMap& map);

// Clears the map's bytes, in bands on several threads when it is large.
void PSDClearMap(ABitMap& map);

// count bytes of the descriptor's file from byte at on into to, retrying
// short reads; true at once for count <= 0, false for a negative position or
// a file that ends before them.
bool PSDReadAt(int descriptor, std::uint8_t* to, std::int64_t count, std::int64_t at);
