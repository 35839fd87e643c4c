// The PSD file's head as the whole-file readers see it: the header, checked
// for what the decoders can read, and the length-prefixed sections; and the
// opening and refusing steps both readers share.
#include <climits>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "system/SysMemory.h"

// The reads are not tested one by one; in.ok is tested once at the end, together with the
// signature and version. On failure the header may be partly filled, and PSDWhyRefused relies on
// that to tell a wrong signature from a wrong version. The colour mode length is left at 0 for the
// caller to set.
bool PSDReadHeaderFields(PSDCursor& in, PSDHeader& header) {
  if (!in.Copy(header.signature, 4)) return false;
  header.version = in.Get16();
  in.Copy(header.reserved, sizeof header.reserved);
  header.channels = in.Get16();
  header.rows = in.Get32();
  header.columns = in.Get32();
  header.depth = in.Get16();
  header.mode = static_cast<PSDFileMode>(in.Get16());
  header.colorModeDataLength = 0;
  return in.ok && std::memcmp(header.signature, "8BPS", 4) == 0 && header.version == 1;
}

bool PSDHeaderIsReadable(const PSDHeader& header) {
  if (header.depth != 8) return false;
  if (header.channels < 1 || header.channels > kPSDMaxChannels) return false;
  if (header.rows < 1 || header.rows > kPSDMaxSide) return false;
  if (header.columns < 1 || header.columns > kPSDMaxSide) return false;
  // The 32-bit map is one block of the allocator, whose sizes are ints.
  return std::uint64_t{header.rows} * header.columns * 4 <= INT_MAX;
}

namespace {

// A length past the end is not reported here: it clears in.ok, which PSDSplitSections tests once
// after its last section.
PSDCursor TakeSection(PSDCursor& in) {
  const std::uint32_t length = in.Get32();
  return in.Take(length);
}

}  // namespace

bool PSDSplitSections(const std::uint8_t* block, std::size_t size, PSDFileSections& sections) {
  PSDCursor in(block, size);
  if (!PSDReadHeaderFields(in, sections.header) || !PSDHeaderIsReadable(sections.header)) return false;
  sections.colorModeData = TakeSection(in);
  // TakeSection has already consumed the length prefix, so the length is recovered from the size
  // of the section's own cursor.
  sections.header.colorModeDataLength = static_cast<std::uint32_t>(sections.colorModeData.Left());
  sections.imageResources = TakeSection(in);
  sections.layerAndMask = TakeSection(in);
  // The rest of the block, starting at the compression field.
  sections.imageData = in;
  return in.ok;
}

// Reads through a copy of the cursor, so sections.imageData still stands at the compression field,
// which the decoders' callers read again. Running before the map is allocated, it keeps a short
// file from claiming a large block.
bool PSDImageDataCanHoldTheImage(const PSDFileSections& sections) {
  PSDCursor data = sections.imageData;
  const std::uint16_t compression = data.Get16();
  const std::uint64_t channels = sections.header.channels;
  const std::uint64_t samples = std::uint64_t{sections.header.rows} * sections.header.columns;
  if (!data.ok) return false;
  if (compression == 0) return data.Has(channels * samples);
  // A lower bound: a two-byte count for each row, and two bytes for each 128 samples, the most one
  // run can yield. One channel of 10 rows by 300 columns has 3000 samples, so it needs at least 20
  // + 24 * 2 = 68 bytes.
  if (compression == 1)
    return data.Has(channels * (std::uint64_t{sections.header.rows} * 2 + (samples + 127) / 128 * 2));
  return false;
}

void PSDRecordHeaderOnce(const PSDHeader& header, bool& recorded) {
  if (recorded) return;
  recorded = true;
  std::memcpy(_psdHeaderTamplate.signature, header.signature, 4);
  _psdHeaderTamplate.version = header.version;
  _psdHeaderTamplate.channels = header.channels;
  _psdHeaderTamplate.rows = header.rows;
  _psdHeaderTamplate.columns = header.columns;
  _psdHeaderTamplate.depth = header.depth;
  _psdHeaderTamplate.mode = header.mode;
}

bool PSDOpenSections(const std::uint8_t* block, std::size_t size, PSDFileSections& sections,
                     bool& headerRecorded) {
  if (!PSDSplitSections(block, size, sections)) return false;
  // Recorded before the image data is checked, so a file refused for short image data still fills
  // the template if it is the first.
  PSDRecordHeaderOnce(sections.header, headerRecorded);
  return PSDImageDataCanHoldTheImage(sections);
}

int PSDRefuse(ABitMap& map) {
  map.FreeAndClear();
  return -1;
}

bool PSDAllocateUncropped(ABitMap& map, int width, int height) {
  map.Free();
  if (map.Allocate(width, height, 32) == nullptr) return false;
  map.leftMargin = map.rightMargin = map.topMargin = map.bottomMargin = 0;
  return true;
}
