// ABitMap, the raster image of the code base.
//
// The full image is width x height pixels; only the stored area is held in
// `pixels`, framed by four margins whose pixels all have `defaultValue`:
//
//   width  = leftMargin + bufferWidth  + rightMargin
//   height = topMargin  + bufferHeight + bottomMargin
//
// The buffer holds bufferHeight rows, top row first, of bufferWidth pixels,
// with no gap between rows. Full-image pixel (x, y) is stored when
// leftMargin <= x < width - rightMargin and topMargin <= y < height - bottomMargin,
// at buffer index (y - topMargin) * bufferWidth + (x - leftMargin).
//
// A 32-bit pixel has channel 0 (alpha or an extra channel) in bits 24-31 and
// red, green, blue in channels 1-3 below it. In memory it is the four bytes
// channel 0, 1, 2, 3 in that order whatever the processor, as in the host's
// pixel data; read and write pixels as numbers only through Pixel32.h.
// An 8-bit map's default is the channel-0 byte of defaultValue.
//
// The record is a plain value and does not release its buffer by itself: its
// owner calls Free or FreeAndClear. A map made by InitFromABMap borrows the
// host's pixels and is given up with Reset instead.
#pragma once

#include "system/Export.h"

#include <cstdint>

#include "geometry/Rect.h"
#include "system/Export.h"

struct ABMap;

struct KVL_EXPORT ABitMap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 32;  // 8, 16, 32 or 64
  std::int32_t bufferWidth = 0;
  std::int32_t bufferHeight = 0;
  std::int32_t leftMargin = 0;
  std::int32_t rightMargin = 0;
  std::int32_t topMargin = 0;
  std::int32_t bottomMargin = 0;
  std::uint32_t defaultValue = 0;
  std::uint8_t* pixels = nullptr;

  // Bytes per buffer row and in the whole buffer.
  std::int64_t RowBytes() const;
  std::int64_t BufferBytes() const;

  // A buffer for an uncropped map of this size. An existing buffer is kept
  // when width and height are unchanged (nothing else is compared); otherwise
  // it is released. The new buffer is not cleared; margins and defaultValue
  // are left alone. Null when the allocation fails.
  void* Allocate(int width, int height, int bitsPerPixel);
  // A buffer for the stored area [left, right) x [top, bottom) of a
  // width x height map (note the order top, left, bottom, right). Null, with
  // nothing allocated, when that area is empty or the allocation fails.
  void* AllocateCropped(int width, int height, int top, int left, int bottom, int right, int bitsPerPixel);

  // Releases the buffer; nothing else changes.
  void Free();
  // As Free, then width, height and bitsPerPixel become 0.
  void FreeAndClear();
  // Every field to 0 without releasing the buffer (for borrowed views).
  ABitMap& Reset();
  // Zeroes the whole buffer, if there is one.
  void ClearBuffer();

  // One pixel of an 8-bit or 32-bit map in full-image coordinates: the stored
  // value, or the default outside the stored area (and outside the image).
  std::uint8_t ReadValue8(int x, int y) const;
  std::uint32_t ReadValue32(int x, int y) const;

  // Makes this map a borrowing view of the host bitmap. -1 for a null record
  // or null pixel data (the fields are set all the same in the latter case).
  int InitFromABMap(ABMap* host);
  // An owned copy of the host's stored area only (its margins are not carried
  // over). -1 when the record or its pixels are missing or allocation fails.
  int CreateFromABMap(ABMap* host);
  // An owned, uncropped 32-bit copy of the host's full image, the host's
  // margins filled with its outside value. -1 as above, or when this map is
  // not 32-bit.
  int CreateFullFromABMap(ABMap* host);
  // This map becomes an uncropped copy of a 32-bit source, margins filled with
  // the source's defaultValue. -1 for another depth or when allocation fails.
  int CreateUnpaddedFrom(ABitMap& source);

  // Halves this uncropped 32-bit map into destination with the 3 x 3 filter
  // (odd last column and row dropped). -1, touching nothing, without a buffer
  // or with a side below 2; -1 when the destination cannot be allocated.
  int CreateHalfSizeBitMap(ABitMap& destination) const;

  // Bring the full width (height) down to exactly target: margins first, one
  // column (row) at a time alternately left (top) and right (bottom), then
  // whole evenly spread columns (rows) are dropped in place. Columns are
  // decimated only in 32-bit maps, rows in maps of any depth. A target of 0
  // or less, or not below the current size, changes nothing.
  void DownsizeWidth(int target);
  void DownsizeHeight(int target);

  // PSD output, defined with the PSD writer.
  int SavePSD(const char* path, bool withAlpha, int unused);
  int SaveBMapPlanes(const char* path, int channelCount, int depth, ABitMap** maps, int* channels);
  char* SaveBMap_WritePlaneToBuffer(char* destination, int depth, short* unused, int channel,
                                    bool unusedFlag);

  // PSD input, defined with the PSD reader (bitmap/PSDRead*.cpp).
  //
  // The merged image into an uncropped 32-bit map: file channels 0, 1, 2 into
  // red, green, blue and, with withAlpha, channel 3 into channel 0; channels
  // the file lacks are 0. fileData, when not null, is the whole file in a
  // block of MY_MEM_MALLOC (LoadFromFile's): its size is taken from the
  // allocator, so this form is only as safe as the block its caller hands
  // in; it is not released. -1 for a missing, empty or non-PSD file, a
  // version other than 1, a depth other than 8, rows or columns outside 1 to
  // 30000, 0 or more than 56 channels, a map too large for one block, a
  // compression other than raw or run-length, and any length, table or run
  // that reaches past the file or past its channel; the map is then left
  // without a buffer (FreeAndClear), as by LoadPSDLayer.
  KVL_EXPORT int LoadPSD(const char* path, bool withAlpha, char* fileData);
  // The first layer record's channels (the bottom layer) at the layer's
  // rectangle clipped to the image, the rest of the map 0: channel IDs 0, 1,
  // 2 into red, green, blue, -1 into channel 0 with withAlpha; masks and
  // other IDs are skipped. A file without layers gives its merged image
  // without alpha. Refuses what LoadPSD refuses, and layer records or
  // channels that reach past their section. A negative layer count counts
  // its absolute value of layers, as the format defines.
  KVL_EXPORT int LoadPSDLayer(const char* path, int unused, bool withAlpha);
  // One stored channel (compression field, row counts when run-length, data)
  // into this map, which becomes width x height at bitsPerPixel with the
  // stored area [left, right) x [top, bottom). The data must fill the stored
  // area exactly; -1 otherwise, for an unknown compression or a failed
  // allocation (the map left without a buffer), and for an area outside the
  // image (the map untouched).
  KVL_EXPORT int ReadAlphaFromBuffer(char* data, int length, int width, int height, int bitsPerPixel,
                                     int top, int left, int bottom, int right);
  // One stored channel into pixel channel 1, 2, 3 or 0 (file channel 0 to 3)
  // of this allocated map of at least 32 bits a pixel. A length of 2 changes
  // nothing. -1, the map unchanged or partly written, when the data does not
  // fill the stored area exactly, for an unknown compression or a map that
  // cannot take the channel.
  KVL_EXPORT int ReadRGBAChannelFromBuffer(char* data, int length, int fileChannel);

  // ---- Layered PSD channel data, defined with the layered writer ----
  // Each writes raw channels (compression field 0) at destination and returns
  // the position after the last byte; a refused call writes nothing and
  // returns destination.
  //
  // Red, green, blue and, withAlpha, channel 0 of the stored pixels, a
  // compression field before each channel or, singleHeader, before the first
  // only. 24-bit maps (without alpha) and 32-bit maps.
  KVL_EXPORT char* WriteRGBToBuffer(char* destination, int unused, bool withAlpha,
                                    bool singleHeader) const;
  // An 8-bit map's stored rows or, fullSize, its full image with the margins
  // filled with fill; a compression field first withHeader.
  KVL_EXPORT char* Write8ToBuffer(char* destination, unsigned char fill, bool fullSize,
                                  bool withHeader) const;
  // A transparency channel of a map of 32 bits or more: 255 where the pixel's
  // 32-bit value is below threshold (signed), else 0; fullSize, the full image
  // with the margins filled with fill. At a depth other than 8 only the
  // compression field.
  KVL_EXPORT char* WriteAlphaToBuffer(char* destination, long threshold, char fill, int depth,
                                      bool fullSize) const;
  // File channel 0-3 (pixel channel 1, 2, 3, 0) of the full image, margins as
  // zero bytes, rowGap bytes skipped after every row so that the rows of
  // several channels can be interleaved.
  KVL_EXPORT char* WriteOneRGBAOffsetToBuffer(char* destination, int unused, int fileChannel,
                                              int rowGap) const;
  // ---- end of layered PSD channel data ----
};

// The 3 x 3 half-size filter (weights 1 2 1 / 2 4 2 / 1 2 1, sum 16, truncated)
// from the source pixels at (sx + 2i, sy + 2j), neighbours clamped at the
// source image's borders, into destination pixels (dx + i, dy + j) for the
// destination rectangle's size. Channels 1-3 are filtered; channel 0 becomes
// 0. Both maps are uncropped and 32-bit; rows are addressed with their width.
// Only the source rectangle's left and top are read.
KVL_EXPORT void ABitMap_BltRGBAHalfSizentialisedQubic(const ABitMap* source, const ABitMap* destination,
                                           const ARect* sourceRect, const ARect* destinationRect);
