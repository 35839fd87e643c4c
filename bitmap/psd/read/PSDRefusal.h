// Why the whole-file readers (LoadPSD, LoadPSDLayer) refuse a file, for a
// caller that explains a refusal to its user, as kvlhost does. The checks are
// the readers' own, in their order, with the limits of PSDReadBlock.h; asking
// changes nothing, the header the readers record included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/Export.h"

enum class PSDRefusal : int {
  kNone,            // the checks find nothing to refuse
  kUnreadable,      // missing, not a regular file, empty or unreadable
  kTooShort,        // shorter than the header
  kNoSignature,     // no 8BPS
  kVersion,         // value: the version
  kDepth,           // value: the bits a sample
  kChannels,        // value: the channel count
  kSize,            // value: columns, value2: rows
  kTooLarge,        // value: columns, value2: rows; the 32-bit map fits no block
  kSectionPastEnd,  // value: 1 colour mode data, 2 image resources, 3 layer and mask information
  kCompression,     // value: the compression; value2: 0 the merged image, 1 the first layer
  kImageDataShort,  // the merged image data holds less than its channels need
  kLayerRecords,    // a layer record, or the first layer's channel data, reaches past the layer info
  kDamaged,         // a row-count table or a run reaches past its channel
};

struct PSDRefusalReport {
  PSDRefusal reason = PSDRefusal::kNone;
  std::int64_t value = 0, value2 = 0;
};

// The first check the file in block[0, size) fails, for the merged image or,
// with firstLayer, for the first layer read with its transparency (a file
// without layer records is read as its merged image). kDamaged when every
// structural check passes: what is left is inside the channels' runs (or a
// reversed layer rectangle). A file the reader reads always gives kDamaged.
KVL_EXPORT PSDRefusalReport PSDWhyRefused(const std::uint8_t* block, std::size_t size, bool firstLayer);
// The same for the file at path, read whole.
KVL_EXPORT PSDRefusalReport PSDWhyFileRefused(const char* path, bool firstLayer);

// The report as one line of text without the file's name (at most textSize
// bytes with the terminator); the length written.
KVL_EXPORT int PSDRefusalText(const PSDRefusalReport& report, char* text, int textSize);

// "ZIP", "ZIP with prediction", "raw", "run-length", or null for a value the
// format does not define.
KVL_EXPORT const char* PSDCompressionName(unsigned compression);
