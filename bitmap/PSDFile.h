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
