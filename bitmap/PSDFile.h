// Photoshop files: the header record, the image-resources builder and the
// whole-file save. Every number in a PSD file is big-endian; the records here
// hold native numbers and the writers convert them.
//
// The single-layer writer of ABitMap (SavePSD, SaveBMapPlanes,
// SaveBMap_WritePlaneToBuffer, declared with the class) produces
//
//   offset  size  field
//        0     4  "8BPS"
//        4     2  version 1
//        6     6  reserved, 0
//       12     2  channel count N
//       14     4  rows H
//       18     4  columns W
//       22     2  depth, 8 or 16
//       24     2  colour mode: 3 for 3 or 4 planes, else 1 at depth 16, else 7
//       26    12  colour mode data, image resources, layers and masks: lengths 0
//       38     2  compression 0 (raw)
//       40        the N planes, each H rows of W samples, top row first
#pragma once

#include "system/Export.h"

#include <cstdint>

#include "system/Export.h"

struct ABitMap;

// The colour modes of the file format (this code writes 1, 3 and 7).
enum PSDFileMode : std::uint16_t {
  PSDModeBitmap = 0,
  PSDModeGrayscale = 1,
  PSDModeIndexed = 2,
  PSDModeRGB = 3,
  PSDModeCMYK = 4,
  PSDModeMultichannel = 7,
  PSDModeDuotone = 8,
  PSDModeLab = 9,
};

// The file header followed by the colour-mode data length, in file order and
// without gaps (30 bytes). Numbers are native here.
#pragma pack(push, 2)
struct KVL_EXPORT PSDHeader {
  char signature[4];                  // "8BPS"
  std::uint16_t version;              // 1
  std::uint8_t reserved[6];
  std::uint16_t channels;
  std::uint32_t rows;
  std::uint32_t columns;
  std::uint16_t depth;                // bits per sample
  PSDFileMode mode;
  std::uint32_t colorModeDataLength;
};
#pragma pack(pop)
static_assert(sizeof(PSDHeader) == 30, "PSDHeader is the 30 bytes of the file, packed");

// Bytes PSDBufferWriteHeader writes.
inline constexpr int kPSDHeaderFileSize = 30;
// The single-layer file's head: header, three empty section lengths and the
// compression field.
inline constexpr int kPSDFlatHeadSize = 40;
// The file-type code handed to the file layer for PSD files ("PSD ").
inline constexpr unsigned long kPSDFileType = 0x50534420UL;

// The header shared by the whole program: the writers take signature and
// version from it, the reader records the first file's header in it.
KVL_EXPORT extern PSDHeader _psdHeaderTamplate;

// Writes length bytes as the file at path. An existing file is replaced, a
// missing one is created only where the file layer allows it (the "!:" form).
// The bytes go to a new file beside the target, which takes the target's place
// only once every byte is written and the file is closed, so a failed save
// leaves the old file as it was. 0, or -1 on any failure.
KVL_EXPORT int SaveToFile(const char* path, void* data, int length);

// A header for width x height pixels: 8BPS, version 1, colour mode data length 0.
KVL_EXPORT void PSDHeaderInit(PSDHeader* header, int width, int height, int depth, short channels,
                   PSDFileMode mode);

// The 30 header bytes in file order, numbers big-endian; returns destination + 30.
KVL_EXPORT char* PSDBufferWriteHeader(char* destination, const PSDHeader* header);

// Bytes WriteResourceDataBlock writes for these arguments, its length field included.
KVL_EXPORT int ResourceDataBlockSize(int layerCount, char** alphaNames, int alphaCount);

// The whole image-resources section, length field first: the built-in set of
// resources (resolution, layer state and layer-ID base patched in), the layer
// groups of layerCount layers (all in group 0) and, with alpha names, the alpha
// channel names resource. Names longer than 255 bytes are cut to 255, the most
// a Pascal string holds; a null name counts as empty. Returns the end of the
// section.
KVL_EXPORT char* WriteResourceDataBlock(char* destination, int layerCount, int lastLayerId,
                             int targetLayer, char** alphaNames, int alphaCount,
                             float resolution);

// ---- Layered files: the layer records and the layer-and-mask section ----

// One channel entry of a layer record: the channel ID (0 red, 1 green, 2 blue,
// -1 transparency, -2 layer mask) and the bytes of its data in the file, the
// 2-byte compression field included.
struct KVL_EXPORT PSDChannelInfo {
  std::int16_t id = 0;
  std::uint32_t length = 0;
};

// One layer, its fields in the order of the file's layer record. Numbers are
// native here; WriteToBuffer converts them.
struct KVL_EXPORT PSDLayerRecord {
  std::int32_t top = 0;
  std::int32_t left = 0;
  std::int32_t bottom = 0;             // exclusive
  std::int32_t right = 0;              // exclusive
  std::int16_t channelCount = 0;       // entries used in channels, at most 5
  PSDChannelInfo channels[5] = {};
  char blendSignature[4] = {};         // "8BIM"
  char blendKey[4] = {};               // "norm" or "hLit"
  std::uint8_t opacity = 0;
  std::uint8_t clipping = 0;
  std::uint8_t flags = 0;
  std::uint8_t filler = 0;
  std::uint32_t extraDataLength = 0;   // bytes after the fixed part of the record
  std::uint32_t maskDataLength = 0;    // 0 or 20
  std::int32_t maskTop = 0;
  std::int32_t maskLeft = 0;
  std::int32_t maskBottom = 0;
  std::int32_t maskRight = 0;
  std::uint8_t maskDefaultColor = 0;
  std::uint8_t maskFlags = 0;
  std::uint16_t maskFiller = 0;
  std::uint32_t blendingRangesLength = 0;
  unsigned char name[256] = {};        // Pascal string: length byte, then the characters
  std::uint8_t protectionFlags = 0;    // low byte of the layer's protection setting
  std::uint8_t layerId = 0;            // low byte of the layer's ID

  // Bytes of the record in the file: 34 + 6 x channelCount + extraDataLength.
  std::int64_t ComputeFileDataSize() const;
  // The record in file order, then the additional layer information with
  // layerId and protectionFlags put in. Returns the end of what was written.
  char* WriteToBuffer(char* destination) const;
};

// The layer-and-mask section being built: layerCount records, reachable as
// records[i]. The records are owned by this object and released with it.
struct KVL_EXPORT PSDLayerMaskInfo {
  std::uint32_t recordsSize = 0;       // 2 + the file size of all records
  std::int16_t layerCount = 0;
  PSDLayerRecord* records = nullptr;

  // Room for layerCount cleared records. A count outside 0..32767, or storage
  // that cannot be allocated, leaves layerCount 0 and records null.
  explicit PSDLayerMaskInfo(int layerCount);
  ~PSDLayerMaskInfo();
  PSDLayerMaskInfo(const PSDLayerMaskInfo&) = delete;
  PSDLayerMaskInfo& operator=(const PSDLayerMaskInfo&) = delete;
  PSDLayerMaskInfo(PSDLayerMaskInfo&& other) noexcept;
  PSDLayerMaskInfo& operator=(PSDLayerMaskInfo&& other) noexcept;

  // Fills record index for the stored area of image. 1, or 0 when refused
  // (the record untouched).
  int InitLayerInfo(int index, int layerId, short channelCount, short depth, ABitMap& image,
                    ABitMap* mask, const char* name);
  // Bytes of the record's channel data; the mask channel is left out unless
  // withMask. 0 for an index out of range.
  std::int64_t GetLayerImageSize(int index, bool withMask) const;
  // Sets recordsSize and returns the bytes of the section without its
  // channel data (recordsSize + 8); -1, recordsSize 0, when the records do
  // not fit the section's 32-bit length.
  std::int64_t ComputeHeaderFileDataSize();
  // The section's two lengths, the layer count and every record; the caller
  // appends the channel data. Returns the end of what was written (nothing
  // is written when the section would not fit its 32-bit length).
  char* WriteToBuffer(char* destination) const;
};

// A layered RGB file at path: layers[0] as the "Background" layer, the further
// layers as shading layers (hard light) or, with a mask, as masked layers that
// show where the mask's 32-bit value is below threshold; then the merged image.
// Every map must be an uncropped 32-bit map of the first layer's size with a
// buffer. The file is written completely or not at all. 0, or -1 on any
// failure (no file is written then).
KVL_EXPORT int SavePSDMultiLayered(const char* path, ABitMap** layers, int count, ABitMap* merged,
                                   ABitMap* mask, long threshold);
