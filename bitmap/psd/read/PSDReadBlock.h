// The whole-file PSD readers over a block of known size, and the checks they
// share. LoadPSD and LoadPSDLayer come here; so do the fuzz targets, which
// hand in blocks of exactly the input's size.
//
// A file is refused (-1, the map left without a buffer) unless it is a
// version-1 file of 8-bit samples with 1 to 56 channels and 1 to 30000 rows
// and columns whose 32-bit map fits one block of the allocator, and unless
// every length, count, table and run in it stays inside the file and inside
// its own section or channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/psd/PSDCursor.h"
#include "bitmap/psd/PSDFile.h"

struct ABitMap;

inline constexpr int kPSDMaxSide = 30000;  // the format's limit for version-1 files
inline constexpr int kPSDMaxChannels = 56;
inline constexpr int kPSDHeaderSize = 26;  // PSDHeader without the colour-mode data length

// The file cut into its sections; each cursor covers one section's bytes
// after its length field, and imageData the rest of the file.
struct PSDFileSections {
  PSDHeader header{};
  PSDCursor colorModeData;
  PSDCursor imageResources;
  PSDCursor layerAndMask;
  PSDCursor imageData;
};

// Reads the 26 header bytes into header (numbers native); false on a short
// read, a signature other than 8BPS or a version other than 1.
bool PSDReadHeaderFields(PSDCursor& in, PSDHeader& header);
// True when the reader decodes such an image: depth 8, 1 to 56 channels,
// 1 to 30000 rows and columns, and a 32-bit map that fits one block.
bool PSDHeaderIsReadable(const PSDHeader& header);
// The header and the three length-prefixed sections; false when the header
// is not readable or a section reaches past the end of the file.
bool PSDSplitSections(const std::uint8_t* block, std::size_t size, PSDFileSections& sections);

// True when the merged image data starts with a known compression and holds
// at least the bytes its channels need: every plane when raw; when
// run-length, the row-count table and two bytes for every 128 samples, the
// densest run there is. The readers check it before they allocate a map, so
// a map is never more than 64 times the file, however large the header says
// the image is.
bool PSDImageDataCanHoldTheImage(const PSDFileSections& sections);

// The steps both readers take before they allocate a map: the file split
// into its sections, its header recorded the first time (PSDRecordHeaderOnce
// with the reader's flag) and the image data checked
// (PSDImageDataCanHoldTheImage). False when the file is refused.
bool PSDOpenSections(const std::uint8_t* block, std::size_t size, PSDFileSections& sections,
                     bool& headerRecorded);

// A refused file: the map freed and cleared, and the readers' result -1.
int PSDRefuse(ABitMap& map);

// The map's buffer replaced by an uncropped 32-bit one of width x height
// pixels, the bytes undefined; false when there is no memory for it.
bool PSDAllocateUncropped(ABitMap& map, int width, int height);

// The merged image of the file in block[0, size) into map, as ABitMap::LoadPSD.
int PSDLoadMergedFromBlock(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha);
// The first layer of the file in block[0, size) into map, as ABitMap::LoadPSDLayer.
int PSDLoadLayerFromBlock(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha);

// An open file for a whole-file reader, in a block of its size of which the
// reader reads only what it looks at: the merged image never looks at the
// contents of the layer-and-mask section, and the first layer (of a file that
// has layers) never at the merged image data after its compression field, so
// the bytes of a large file's other part cost neither time nor the memory of
// their pages; they are undefined. The block is freed and the file closed
// with the record.
struct PSDOpenFile {
  void* file = nullptr;  // the file layer's handle
  char* block = nullptr;
  int size = 0;
  PSDOpenFile() = default;
  ~PSDOpenFile();
  PSDOpenFile(const PSDOpenFile&) = delete;
  PSDOpenFile& operator=(const PSDOpenFile&) = delete;
  int Descriptor() const;
};

// Where the head of a file placed its parts: the layer-and-mask section's
// length field is at layersAt, the merged image data (its compression field
// first) at imageAt. Bytes [0, read), up to that length field's end, and
// [imageAt, imageRead), the compression field, are read.
struct PSDFileHead {
  std::int64_t read = 0;
  std::int64_t layersAt = 0;
  std::int64_t imageAt = 0;
  std::int64_t imageRead = 0;
};

// Opens the file at path and reads its head: the header, the three section
// lengths and the merged image data's compression field; located is false
// when the lengths do not fit the file, which is then read whole. False when
// the file cannot be opened, is empty, has no block or ends early.
bool PSDOpenFileHead(const char* path, PSDOpenFile& open, PSDFileHead& head, bool& located);
// Reads bytes [from, to) of the open file into the same place of its block,
// on several threads for a large range; false when the file ends first.
bool PSDReadFileRange(const PSDOpenFile& open, std::int64_t from, std::int64_t to);

// The layer-and-mask section as the first-layer reader sees it: refused when
// its layer info runs past the section, without layers when the section, the
// layer info or the layer count is empty (the reader gives the merged image
// then), else the layer info (after its count) and the count of layers.
enum class PSDLayerSection { Refused, NoLayers, Layers };
PSDLayerSection PSDReadLayerSection(PSDCursor layerAndMask, PSDCursor& info, int& count);

// Where file channel 0, 1, 2, 3 (red, green, blue, alpha) goes in a pixel's
// four bytes (channel 0 first).
inline constexpr int kPSDPixelByteOfFileChannel[4] = {1, 2, 3, 0};

// Copies signature, version, channels, rows, columns, depth and mode of header
// into _psdHeaderTamplate the first time it is called with this flag.
void PSDRecordHeaderOnce(const PSDHeader& header, bool& recorded);
