// PSDWhyRefused: the readers' checks replayed one by one, stopping at the
// first that fails, so the report names one cause.
#include "bitmap/psd/read/PSDRefusal.h"

#include <cstdio>
#include <cstring>

#include "bitmap/psd/PSDCursor.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/read/PSDChannelDecoder.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "system/SysMemory.h"

namespace {

PSDRefusalReport Report(PSDRefusal reason, std::int64_t value = 0, std::int64_t value2 = 0) {
  return {reason, value, value2};
}

bool IsDecodedCompression(std::uint16_t compression) {
  return compression == PSDCompressionRaw || compression == PSDCompressionPackBits;
}

// Splits the conditions of PSDHeaderIsReadable into separate reasons. The closing call to it
// catches what remains, the byte size of the map: 25000 x 25000 pixels need 2,500,000,000 bytes,
// above the INT_MAX of 2,147,483,647. A limit added to that function but not here would be
// reported as kTooLarge.
PSDRefusalReport HeaderRefusal(const PSDHeader& h) {
  if (h.depth != 8) return Report(PSDRefusal::kDepth, h.depth);
  if (h.channels < 1 || h.channels > kPSDMaxChannels) return Report(PSDRefusal::kChannels, h.channels);
  if (h.rows < 1 || h.rows > kPSDMaxSide || h.columns < 1 || h.columns > kPSDMaxSide)
    return Report(PSDRefusal::kSize, h.columns, h.rows);
  if (!PSDHeaderIsReadable(h)) return Report(PSDRefusal::kTooLarge, h.columns, h.rows);
  return {};
}

// The layer records as LoadPSDLayer walks them, and the compression of each
// of the first layer's channels that it decodes with alpha asked for.
PSDRefusalReport FirstLayerRefusal(PSDCursor layers) {
  // A section too short to hold a length counts as having no layers, which is not a refusal.
  const std::uint32_t infoLength = layers.Left() >= 4 ? layers.Get32() : 0;
  PSDCursor info = layers.Take(infoLength);
  if (!layers.ok) return Report(PSDRefusal::kLayerRecords);
  const std::int16_t stored = info.Left() >= 2 ? info.GetS16() : std::int16_t{0};
  // The stored count may be negative and its magnitude is the number of layers: -3 means 3
  // records. The negation is done in int, so even -32768 does not overflow.
  const int count = stored < 0 ? -stored : stored;
  if (infoLength == 0 || count == 0) return {};
  // The channel data lies behind the records of all layers, so the first layer's lengths and ids
  // are kept until the walk over the records is done.
  std::uint32_t firstLengths[kPSDMaxChannels] = {};
  std::int16_t firstIds[kPSDMaxChannels] = {};
  int firstChannels = 0;
  for (int i = 0; i < count; ++i) {
    info.Skip(16);  // rectangle
    const std::uint16_t channels = info.Get16();
    // The channel limit also bounds the index into firstLengths and firstIds, so it must be tested
    // before the loop below.
    if (!info.ok || channels > kPSDMaxChannels) return Report(PSDRefusal::kLayerRecords);
    for (std::uint16_t c = 0; c < channels; ++c) {
      const std::int16_t id = info.GetS16();
      const std::uint32_t length = info.Get32();
      if (i == 0) firstLengths[c] = length, firstIds[c] = id;
    }
    if (i == 0) firstChannels = channels;
    if (!info.Expect4("8BIM")) return Report(PSDRefusal::kLayerRecords);
    info.Skip(8);
    // A variable-length part with its own length prefix ends each record; a failed read of that
    // length shows in the info.ok test that follows.
    info.Take(info.Get32());
    if (!info.ok) return Report(PSDRefusal::kLayerRecords);
  }
  for (int c = 0; c < firstChannels; ++c) {
    // info now stands behind the last record, at the first layer's channel data. Each channel is
    // taken by its recorded length even when it is not decoded, since the next one starts where it
    // ends.
    PSDCursor channel = info.Take(firstLengths[c]);
    if (!info.ok) return Report(PSDRefusal::kLayerRecords);
    // Only the colour and transparency channels are decoded; masks and
    // other channels are stepped over whatever they hold.
    if (firstIds[c] < -1 || firstIds[c] > 2) continue;
    // Each channel carries its own compression field, so one layer can mix compressions; a channel
    // shorter than that field is reported as damaged.
    const std::uint16_t compression = channel.Get16();
    if (!channel.ok) return Report(PSDRefusal::kDamaged);
    if (!IsDecodedCompression(compression)) return Report(PSDRefusal::kCompression, compression, 1);
  }
  return {};
}

}  // namespace

// The order of the checks matters, since later ones build on what earlier ones proved. kNone is
// not returned from here: when no check fails, the answer is kDamaged.
PSDRefusalReport PSDWhyRefused(const std::uint8_t* block, std::size_t size, bool firstLayer) {
  if (block == nullptr || size == 0) return Report(PSDRefusal::kUnreadable);
  if (size < static_cast<std::size_t>(kPSDHeaderSize)) return Report(PSDRefusal::kTooShort);
  PSDCursor in(block, size);
  PSDHeader header{};
  // The size was tested above, so a failure here comes from the signature or the version, and
  // header.signature is already filled for the comparison.
  if (!PSDReadHeaderFields(in, header)) {
    if (std::memcmp(header.signature, "8BPS", 4) != 0) return Report(PSDRefusal::kNoSignature);
    return Report(PSDRefusal::kVersion, header.version);
  }
  const PSDRefusalReport headerRefusal = HeaderRefusal(header);
  if (headerRefusal.reason != PSDRefusal::kNone) return headerRefusal;
  PSDCursor sections[3];
  for (int i = 0; i < 3; ++i) {
    sections[i] = in.Take(in.Get32());
    // The report numbers the sections from 1, matching the index into kSections in PSDRefusalText.
    if (!in.ok) return Report(PSDRefusal::kSectionPastEnd, i + 1);
  }
  PSDCursor data = in;
  const std::uint16_t compression = data.Get16();
  if (!data.ok) return Report(PSDRefusal::kImageDataShort);
  if (!IsDecodedCompression(compression)) return Report(PSDRefusal::kCompression, compression, 0);
  // The three sections are already known to fit and the header to be readable, so a failure here
  // means the image data is too short. Going through the reader's own functions keeps this verdict
  // the same as the reader's.
  PSDFileSections split;
  if (!PSDSplitSections(block, size, split) || !PSDImageDataCanHoldTheImage(split))
    return Report(PSDRefusal::kImageDataShort);
  if (firstLayer) {
    // sections[2] is the layer and mask section. It is examined after the merged image, so a fault
    // there is reported first even when the first layer was asked for.
    const PSDRefusalReport layerRefusal = FirstLayerRefusal(sections[2]);
    if (layerRefusal.reason != PSDRefusal::kNone) return layerRefusal;
  }
  return Report(PSDRefusal::kDamaged);
}

PSDRefusalReport PSDWhyFileRefused(const char* path, bool firstLayer) {
  int size = 0;
  char* block = LoadFromFile(path, &size);
  if (block == nullptr) return Report(PSDRefusal::kUnreadable);
  const PSDRefusalReport report =
      PSDWhyRefused(reinterpret_cast<const std::uint8_t*>(block), static_cast<std::size_t>(size), firstLayer);
  // The report holds only numbers and no pointer into the block, so it stays valid after the block
  // is freed.
  MY_MEM_FREE(block);
  return report;
}

// Compressions 2 and 3 are named although they are not decoded, so that a refusal can say what the
// file uses. The strings are literals, so the caller must not free them.
const char* PSDCompressionName(unsigned compression) {
  switch (compression) {
    case PSDCompressionRaw:
      return "raw";
    case PSDCompressionPackBits:
      return "run-length";
    case 2:
      return "ZIP";
    case 3:
      return "ZIP with prediction";
    default:
      return nullptr;
  }
}

// Returns 0 without writing when there is no room even for the terminator. A reason added to
// PSDRefusal needs its own case in the switch, or no text is written for it.
int PSDRefusalText(const PSDRefusalReport& r, char* text, int textSize) {
  if (text == nullptr || textSize <= 0) return 0;
  static const char* const kSections[] = {"", "colour mode data", "image resources",
                                          "layer and mask information"};
  // Converted to long long to match the %lld in the formats, whatever type std::int64_t is on the
  // platform.
  const long long v = r.value, v2 = r.value2;
  int n = 0;
  switch (r.reason) {
    case PSDRefusal::kNone:
      n = std::snprintf(text, static_cast<std::size_t>(textSize), "the reader finds nothing to refuse");
      break;
    case PSDRefusal::kUnreadable:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "not a PSD file (missing, empty, not a regular file or unreadable)");
      break;
    case PSDRefusal::kTooShort:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "not a PSD file (shorter than the %d-byte header)", kPSDHeaderSize);
      break;
    case PSDRefusal::kNoSignature:
      n = std::snprintf(text, static_cast<std::size_t>(textSize), "not a PSD file (no 8BPS signature)");
      break;
    case PSDRefusal::kVersion:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "version %lld (only version 1 files are read)", v);
      break;
    case PSDRefusal::kDepth:
      n = std::snprintf(text, static_cast<std::size_t>(textSize), "depth %lld (only 8-bit samples are read)",
                        v);
      break;
    case PSDRefusal::kChannels:
      n = std::snprintf(text, static_cast<std::size_t>(textSize), "%lld channels (1 to %d are read)", v,
                        kPSDMaxChannels);
      break;
    case PSDRefusal::kSize:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "%lld x %lld pixels (1 to %d a side are read)", v, v2, kPSDMaxSide);
      break;
    case PSDRefusal::kTooLarge:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "%lld x %lld pixels, an image too large for one 32-bit map", v, v2);
      break;
    case PSDRefusal::kSectionPastEnd:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "damaged: the %s section reaches past the end of the file",
                        kSections[v >= 1 && v <= 3 ? v : 0]);
      break;
    case PSDRefusal::kCompression: {
      // The name is null for a value the format does not define, and the message then gives the
      // number instead.
      const char* name = PSDCompressionName(static_cast<unsigned>(v));
      const char* where = v2 == 0 ? "the merged image" : "the first layer";
      n = name != nullptr
              ? std::snprintf(text, static_cast<std::size_t>(textSize),
                              "%s uses %s compression, which is not read (raw and run-length are)", where,
                              name)
              : std::snprintf(text, static_cast<std::size_t>(textSize),
                              "%s has compression %lld, which the format does not define", where, v);
      break;
    }
    case PSDRefusal::kImageDataShort:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "damaged: the merged image data is shorter than its channels need");
      break;
    case PSDRefusal::kLayerRecords:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "damaged: a layer record or the first layer's channel data reaches past the layer "
                        "information");
      break;
    case PSDRefusal::kDamaged:
      n = std::snprintf(text, static_cast<std::size_t>(textSize),
                        "damaged: a row-count table or run reaches past its channel");
      break;
  }
  if (n < 0) n = 0;
  // snprintf returns the length the full text would have, so a cut text is reported by what fits:
  // the 34 characters of the kNone message in a 16-byte buffer give 15.
  return n < textSize ? n : textSize - 1;
}
