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
  char signature[4];      // "8BPS"
  std::uint16_t version;  // 1
  std::uint8_t reserved[6];
  std::uint16_t channels;
  std::uint32_t rows;
  std::uint32_t columns;
  std::uint16_t depth;  // bits per sample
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
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the host links to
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
KVL_EXPORT char* WriteResourceDataBlock(char* destination, int layerCount, int lastLayerId, int targetLayer,
                                        char** alphaNames, int alphaCount, float resolution);

// ---------------------------------------------------------------------------
// Reading. A PSD file is outside input: every function below reads only
// inside the file or buffer it is given and writes only inside the map or the
// names it fills, whatever lengths, counts and runs the file states. Files
// are read as version-1 files of 8-bit samples; the colour mode is not
// checked (a grayscale file gives red only).

struct ABitMap;

// The most names ExtractResourceDataBlockAlphaNames stores.
inline constexpr int kPSDMaxAlphaNames = 21;

// The whole file at path in a new block of MY_MEM_MALLOC, which the caller
// releases with MY_MEM_FREE; its length goes to size. Null (size 0) for a
// missing or empty file, anything that is not a regular file, a file of
// 2 GiB or more, a failed allocation, or a file that could not be read whole.
KVL_EXPORT char* LoadFromFile(const char* path, int* size);

// The 26 header bytes and the colour-mode data length at the position, into
// header with native numbers. 1 when all 30 bytes were read, the signature
// is 8BPS and the version 1; otherwise 0 (header untouched).
KVL_EXPORT int PSDFileReadHeader(void* file, PSDHeader* header);
// Reads a section's 32-bit length and moves past the section. 0 when the
// length cannot be read or the section reaches past the end of the file;
// the position is then left after the length field (the file never grows).
KVL_EXPORT int PSDFileSkipSection(void* file);
// Reads a section's 32-bit length, leaving the position after it. -1 on a
// short read or when the section reaches past the end of the file.
KVL_EXPORT int PSDFileReadSectionSize(void* file);
// With the position at the merged image data, loads channel alphaIndex as an
// uncropped 8-bit columns x rows map. 1 on success; 0, the map left without a
// buffer, for sizes outside 1 to 30000, a channel count outside 1 to 56, an
// index outside the channels, a compression other than raw or run-length, a
// row count of 0, data that runs past the file or does not decode to exactly
// the channel, or a failed allocation.
KVL_EXPORT int PSDFileSkipCompChannelsAndGetAlpha(void* file, int rows, int columns, int channelCount,
                                                  int alphaIndex, ABitMap& map);
// The alpha channel names (resource 1006) among length bytes of image
// resources: each name zero-terminated in the next slot of names, at most
// kPSDMaxAlphaNames of them, so names holds 21 slots. Returns how many were
// stored: 0 without the resource, when a block does not start with 8BIM, or
// when a resource reaches past length; a name cut off by the end of the
// resource ends the list.
KVL_EXPORT int ExtractResourceDataBlockAlphaNames(char* resources, int length, char names[][256]);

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
  std::int32_t bottom = 0;        // exclusive
  std::int32_t right = 0;         // exclusive
  std::int16_t channelCount = 0;  // entries used in channels, at most 5
  PSDChannelInfo channels[5] = {};
  char blendSignature[4] = {};  // "8BIM"
  char blendKey[4] = {};        // "norm" or "hLit"
  std::uint8_t opacity = 0;
  std::uint8_t clipping = 0;
  std::uint8_t flags = 0;
  std::uint8_t filler = 0;
  std::uint32_t extraDataLength = 0;  // bytes after the fixed part of the record
  std::uint32_t maskDataLength = 0;   // 0 or 20
  std::int32_t maskTop = 0;
  std::int32_t maskLeft = 0;
  std::int32_t maskBottom = 0;
  std::int32_t maskRight = 0;
  std::uint8_t maskDefaultColor = 0;
  std::uint8_t maskFlags = 0;
  std::uint16_t maskFiller = 0;
  std::uint32_t blendingRangesLength = 0;
  unsigned char name[256] = {};      // Pascal string: length byte, then the characters
  std::uint8_t protectionFlags = 0;  // low byte of the layer's protection setting
  std::uint8_t layerId = 0;          // low byte of the layer's ID

  // Bytes of the record in the file: 34 + 6 x channelCount + extraDataLength.
  std::int64_t ComputeFileDataSize() const;
  // The record in file order, then the additional layer information with
  // layerId and protectionFlags put in. Returns the end of what was written.
  char* WriteToBuffer(char* destination) const;
};

// The layer-and-mask section being built: layerCount records, reachable as
// records[i]. The records are owned by this object and released with it.
struct KVL_EXPORT PSDLayerMaskInfo {
  std::uint32_t recordsSize = 0;  // 2 + the file size of all records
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
  int InitLayerInfo(int index, int layerId, short channelCount, short depth, ABitMap& image, ABitMap* mask,
                    const char* name);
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

// Told, on the thread that called the writer, of a map the writer will not
// read again: its pixels are copied out, so the caller may give them back
// while the rest of the file is written. Must not throw.
using PSDMapReadDone = void (*)(void* context, const ABitMap* map);

// SavePSDMultiLayered, calling done (when not null) once for each map it
// reads, after the last plane that reads that map's pixels (maps that share
// pixels: only the one read last). The file is the same byte for byte.
KVL_EXPORT int SavePSDMultiLayeredReleasing(const char* path, ABitMap** layers, int count, ABitMap* merged,
                                            ABitMap* mask, long threshold, PSDMapReadDone done,
                                            void* context);

// ---- Reading layer records ----

// Parses the layer record at data, reading at most remaining bytes, into
// record (cleared first), and subtracts the bytes consumed from remaining,
// which never goes below 0. The record is parsed whole when the result is
// data + 34 + 6 x channelCount + extraDataLength, the position of the next
// record: the fixed part, the mask data (its rectangle, colour and flags when
// its length is 20 or more, the filler when exactly 20), the blending-ranges
// length (the ranges skipped), the name (a Pascal string padded to a multiple
// of 4 bytes, kept without its padding) and the additional layer information
// (skipped). Otherwise the result is the position reached: after the channel
// count for more than 5 channels, after the blend signature when it is not
// 8BIM, and at the first field that does not fit the record or its extra
// data. With layerNumber, every decimal digit of the name extends it:
// *layerNumber = 10 x *layerNumber + digit, held at the ends of int.
// A refused record keeps the fields read before the refusal, the others 0;
// its channelCount is always 0..5 (0 when the count itself was refused), so
// channels[0 .. channelCount) can be walked on any record.
KVL_EXPORT char* PSDLayerRecordParse(char* data, int& remaining, PSDLayerRecord& record, int* layerNumber);
