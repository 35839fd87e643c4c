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

#include <cstdint>

#include "geometry/Rect.h"
#include "system/Export.h"

struct ABMap;
struct APoint3D;
struct FPoint3D;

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

  // Bytes per buffer row and in the whole buffer: 0 when a side or the depth
  // is negative, INT64_MAX for a size beyond it.
  std::int64_t RowBytes() const;
  std::int64_t BufferBytes() const;

  // A buffer for an uncropped map of this size. An existing buffer is kept
  // when width and height are unchanged (nothing else is compared); otherwise
  // it is released. The new buffer is not cleared; margins and defaultValue
  // are left alone. Null when the allocation fails or the buffer would not
  // fit the allocator (more than INT_MAX bytes); the fields are set anyway.
  void* Allocate(int width, int height, int bitsPerPixel);
  // A buffer for the stored area [left, right) x [top, bottom) of a
  // width x height map (note the order top, left, bottom, right). Null, with
  // nothing allocated, when that area is empty, does not fit the allocator
  // or the allocation fails. The sides and margins are worked out in 64 bits
  // and held at the ends of int, so an inverted area stays empty.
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

  // --- Pixel operations (bitmap/BitMapFill, BitMapDarken, BitMapBlt,
  // BitMapCrop, BitMapAlpha, BitMapCompare, BitMapMinimum, BitMapNormals) ---
  //
  // Whole-map operations address the map as uncropped: width x height pixels
  // from the buffer's first one. Only pixels that exist are touched: the area
  // is cut to the buffer (bufferWidth x bufferHeight, rows bufferWidth long),
  // so on an uncropped map it is the whole image and on a cropped one the
  // stored pixels read from the buffer's corner. A map without a buffer, or of
  // a depth the operation does not take, is left alone (a minimum search then
  // returns its start value, a test 0).
  // Rectangles (x, y, w, h) are in pixels: a negative x is added to w and
  // becomes 0 (y, h alike), then the rectangle is cut at the area's edges.
  // v/2^k below is channels 1-3 of v each divided by 2^k, channel 0 cleared.
  // A 64-bit pixel is two 32-bit words, each stored as a 32-bit pixel is;
  // a 16-bit pixel is one native 16-bit sample.

  // Fills and masks. Paint, Mask_And and Mask_Or use the value's low 8, 16 or
  // 32 bits on 8-, 16- and 32-bit maps; on 64-bit maps the low 32 bits go to
  // the first word and the high 32 bits to the second.
  void PaintZero();
  void Paint(long long value);
  // Maps of three 32-bit floats per pixel.
  void Paint(const FPoint3D& vector);
  // 32-bit maps; returns the number of pixels painted.
  long Paint(unsigned long value, int x, int y, int w, int h);
  // Adds value to each 32-bit pixel, wrapping at 32 bits.
  void Mask_Add(unsigned long value);
  void Mask_Add(unsigned long value, int x, int y, int w, int h);
  void Mask_And(long long value);
  void Mask_Or(long long value);

  // Darkening (32-bit maps). Darken: pixel/2. DarkenQtr: pixel - pixel/4
  // (channel 0 kept). DarkenAndAdd: each pixel other than keep becomes
  // pixel + add - pixel/4. Switch: each pixel equal to from becomes to; a w or
  // h of 0 stands for the whole width or height.
  void Darken();
  void Darken(int x, int y, int w, int h);
  void DarkenQtr(int x, int y, int w, int h);
  void DarkenAndAdd(unsigned long add, int x, int y, int w, int h, unsigned long keep);
  void Switch(unsigned long from, unsigned long to, int x, int y, int w, int h);

  // Blends with another 32-bit map over the area both have (the smaller width
  // and height). BlendQtrIntensiy: pixel - pixel/4 + other/4, channel 0 kept.
  // Blend3QtrIntensiy: pixel/16 + other - other/16, channel 0 from other.
  void BlendQtrIntensiy(const ABitMap& other);
  void Blend3QtrIntensiy(const ABitMap& other);

  // Block copies from this map into dst. The region lands at (x, y) of dst; a
  // negative x or y skips source columns or rows; the copy is cut at both
  // maps' edges. Source rectangles use the integer parts of their corners and
  // are cut to this map as well, keeping every pixel's place.
  // BltTo copies 32- or 64-bit pixels into a map of the same depth; any other
  // pair is refused with "Incorrect bitmap format" to the message hook.
  void BltTo(ABitMap& dst, int x, int y) const;
  void BltTo(const ABitMap& dst, const ARect* source, const APoint* at) const;
  // Blends each dst pixel toward the source pixel (as a packed colour) with
  // AMRGB::BlendRGB, the weight being the source's low 16 bits / 65536.
  void BltToAutoOpacity(const ABitMap& dst) const;
  void BltToAutoOpacity(const ABitMap& dst, const ARect* source, const APoint* at) const;
  // As above with the source rectangle's rows read from the bottom up.
  void BltToAutoOpacity_FlipV(const ABitMap& dst, const ARect* source, const APoint* at) const;
  // Source pixels equal to 0 are transparent; the others are mixed into dst
  // in five opacity steps (16.16 fraction): above 49151 d/4 + s - s/4, above
  // 32767 d/2 + s - s/2, above 16383 d - d/4 + s/4, above 8191 d - d/8 + s/8,
  // otherwise d - d/16 + s/16.
  void BltTransparentTo(ABitMap& dst, int x, int y, long opacity) const;
  // A platform drawing hook; no effect in this system.
  void BltToWindow(void* window, int x, int y) const;

  // Crops and flips.
  // Rows k and height - 1 - k exchanged; 32- and 64-bit maps.
  void FlipVert();
  // Drops the buffer's rows and columns that lie outside the image (negative
  // margins), compacting the buffer in place. Any depth.
  ABitMap& CropOversized();
  // Leading (trailing) buffer columns whose channel 0 is 0 in every row, for
  // 32-bit maps (0 otherwise). The right count is bufferWidth - 1 - the last
  // column holding a non-zero channel 0, or bufferWidth - 1 when none does.
  int GetLeftCropRGBA();
  int GetRightCropRGBA();
  // Keeps at most width * percent / 100 empty columns on each side: margins
  // are shortened, or, on an uncropped 32-bit map, the excess transparent
  // columns are cut into a new buffer (the map is unchanged if that fails).
  void CropRGBASides(float percent);

  // Alpha (32-bit maps). InvertAlphaRGBA: channel 0 becomes 255 - channel 0.
  // WriteAlphaToMaterial: channel 0 becomes 255 where material's pixel, as a
  // signed 32-bit value, is below threshold, else 0; 1, or 0 when refused
  // (either map not 32-bit or without a buffer, or a different geometry).
  void InvertAlphaRGBA();
  int WriteAlphaToMaterial(ABitMap& material, long threshold);

  // Comparisons. IsEqual: 1 when geometry, depth, the default's colour (if
  // there are margins) and the stored data agree (channels 1-3 only with
  // colourOnly on 32-bit maps). IsEqualToFullSize: the percentage (0-100) of
  // this map's pixels matching the uncropped map full. FullChanged: 1 unless
  // fewer than (width - 1) * (height - 1) pixels differ. Compare: 0 when the
  // maps differ in a cross-shaped pattern of 12 x 11 pixels (or cannot be
  // compared), else 1. HasAlphaWithColors: 1 when a pixel with channel 0
  // below 255 differs in colour from the reference.
  int IsEqual(ABitMap& other, bool colourOnly);
  int IsEqualToFullSize(ABitMap& full, bool storedOnly, bool colourOnly);
  int FullChanged(ABitMap& other);
  int Compare(ABitMap& other);
  int HasAlphaWithColors(ABitMap& reference);

  // Minimum searches over 32-bit signed values, starting from start.
  long MinValue32(long start);
  // Over the places where colour's stored pixels have a non-zero channel 0
  // (and mask, if given, reads at least minMask), this uncropped map's values.
  long FullMinValue32ColorMap(long start, ABitMap& colour, ABitMap* mask, unsigned char minMask);
  // Over the places where colour's channels 1-3 differ from other's pixel.
  long FullMinValue32ColorMapDiffers(long start, ABitMap& colour, ABitMap& other);

  // Normal maps (32-bit): channels 1-3 read as a vector (c - 128) / 128, made
  // unit length and written back; pixels with channels 1-3 all 0 are left.
  // NormalizeCavityShade does pixels with a non-zero channel 0 only and
  // scales the unit vector by (channel 0 + 2) / 256.
  void Normalize();
  void NormalizeCavityShade();

  // --- Sampling (bitmap/BitMapSampling) ---
  //
  // x and y are 16.16 pixel coordinates (their low 32 bits, signed). The
  // _Wrap lookups wrap the integer parts into the map (modulo its width and
  // height), the right and lower neighbours of the last column and row being
  // the first ones. Products of a fraction and a value are 64-bit, shifted
  // right by 16 with the sign. A map without a buffer or of another depth
  // gives 0 (or the zero vector).

  // 32-bit signed values, bilinear, clamped at the borders (a map one pixel
  // wide or high reads only the pixels it has).
  long InterpolateZData_Safe(long x, long y) const;
  // 16-bit samples, result in sample units.
  long InterpolateZData_FromAlpha16_Wrap(long x, long y) const;
  // 8-bit samples, result in 1/256 of a sample.
  long InterpolateZData_FromAlpha8_Wrap(long x, long y) const;
  // The single-point forms smoothed over the neighbours one pixel away with
  // the weights 1 2 1 / 2 4 2 / 1 2 1, shifted right by 4.
  long InterpolateZData_9Samples_FromAlpha8_Wrap(long x, long y) const;
  long InterpolateZData_9Samples_FromAlpha16_Wrap(long x, long y) const;
  // 32-bit pixels: (channel 2, channel 1, channel 0) each as c / 256.
  APoint3D InterpolateAPoint3D_FromMRGB_Wrap(long x, long y) const;
  // 64-bit pixels: the high half of the first word and the low and high
  // halves of the second as fractions, interpolated, then 2v - 1.
  APoint3D InterpolateNormal_FromMRGB64_Wrap(long x, long y) const;
  // The same three fractions of the single pixel at the integer parts.
  APoint3D InterpolateAPoint3D_FromMRGB64_Wrap(long x, long y) const;
  // --- end of pixel operations and sampling ---

  // PSD output, defined with the PSD writer.
  int SavePSD(const char* path, bool withAlpha, int unused);
  int SaveBMapPlanes(const char* path, int channelCount, int depth, ABitMap** maps, int* channels);
  char* SaveBMap_WritePlaneToBuffer(char* destination, int depth, short* unused, int channel,
                                    bool unusedFlag);

  // PSD input, defined with the PSD reader (bitmap/psd/read/).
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
  // image (the map untouched). A length too short for the area (raw: not
  // every byte; run-length: under the row counts and two bytes per 128) is
  // refused before any buffer is allocated.
  KVL_EXPORT int ReadAlphaFromBuffer(char* data, int length, int width, int height, int bitsPerPixel, int top,
                                     int left, int bottom, int right);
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
  KVL_EXPORT char* WriteRGBToBuffer(char* destination, int unused, bool withAlpha, bool singleHeader) const;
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
