// PSDLayerRecordParse: one layer record of the layer-info section.
#include <climits>
#include <cstdint>
#include <cstring>

#include "bitmap/psd/PSDCursor.h"
#include "bitmap/psd/PSDFile.h"
#include "system/SysHooks.h"

namespace {

constexpr int kMaxRecordChannels = 5;
constexpr std::uint32_t kFullMaskData = 20;  // rectangle, colour, flags, filler
constexpr std::uint32_t kMaskDataHead = 18;  // rectangle, colour, flags

// n = 10 n + d for every decimal digit of the name, held at the ends of int.
void AddNameDigits(const unsigned char* name, int length, int& number) {
  std::int64_t value = number;
  for (int i = 0; i < length; ++i) {
    if (name[i] < '0' || name[i] > '9') continue;
    value = value * 10 + std::int64_t{value < 0 ? -1 : 1} * (name[i] - '0');
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
  }
  number = static_cast<int>(value);
}

bool ReadFixedPart(PSDCursor& in, PSDLayerRecord& record) {
  record.top = in.GetS32();
  record.left = in.GetS32();
  record.bottom = in.GetS32();
  record.right = in.GetS32();
  // A count the record cannot hold is not kept: channelCount stays 0, so that
  // a caller walking channels[0 .. channelCount) of a refused record stays
  // inside the array.
  const std::int16_t channelCount = in.GetS16();
  if (!in.ok || channelCount < 0 || channelCount > kMaxRecordChannels) return false;
  record.channelCount = channelCount;
  for (int i = 0; i < record.channelCount; ++i) {
    record.channels[i].id = in.GetS16();
    record.channels[i].length = in.Get32();
  }
  if (!in.Copy(record.blendSignature, 4) || std::memcmp(record.blendSignature, "8BIM", 4) != 0) return false;
  in.Copy(record.blendKey, 4);
  record.opacity = in.Get8();
  record.clipping = in.Get8();
  record.flags = in.Get8();
  record.filler = in.Get8();
  record.extraDataLength = in.Get32();
  return in.ok;
}

bool ReadMaskData(PSDCursor& extra, PSDLayerRecord& record) {
  record.maskDataLength = extra.Get32();
  PSDCursor mask = extra.Take(record.maskDataLength);
  if (!extra.ok) return false;
  if (record.maskDataLength >= kFullMaskData) {
    record.maskTop = mask.GetS32();
    record.maskLeft = mask.GetS32();
    record.maskBottom = mask.GetS32();
    record.maskRight = mask.GetS32();
    record.maskDefaultColor = mask.Get8();
    record.maskFlags = mask.Get8();
    if (record.maskDataLength == kFullMaskData) record.maskFiller = mask.Get16();
  }
  static_assert(kFullMaskData > kMaskDataHead);
  return mask.ok;
}

bool SkipBlendingRanges(PSDCursor& extra, PSDLayerRecord& record) {
  record.blendingRangesLength = extra.Get32();
  return extra.Skip(record.blendingRangesLength);
}

// The name as a Pascal string padded to a multiple of 4 bytes, its length
// byte included; the padding is not kept.
bool ReadName(PSDCursor& extra, PSDLayerRecord& record, int* layerNumber) {
  if (!extra.Has(1)) return extra.Fail();
  const std::uint8_t length = *extra.at;
  const std::uint32_t padded = (std::uint32_t{length} + 1 + 3) / 4 * 4;
  if (padded > 255) Sys_BreakToDebugger();  // the padding reaches past the 256-byte field
  if (!extra.Has(padded)) return extra.Fail();
  std::memcpy(record.name, extra.at, std::size_t{length} + 1);
  extra.Skip(padded);
  if (layerNumber != nullptr) AddNameDigits(record.name + 1, length, *layerNumber);
  return true;
}

}  // namespace

char* PSDLayerRecordParse(char* data, int& remaining, PSDLayerRecord& record, int* layerNumber) {
  if (data == nullptr || remaining <= 0) return data;
  record = PSDLayerRecord{};
  PSDCursor in(data, static_cast<std::size_t>(remaining));
  const std::uint8_t* reached = in.at;
  if (ReadFixedPart(in, record)) {
    reached = in.at;
    PSDCursor extra = in.Take(record.extraDataLength);
    if (in.ok) {
      const bool parsed = ReadMaskData(extra, record) && SkipBlendingRanges(extra, record) &&
                          ReadName(extra, record, layerNumber);
      // The rest of the extra data, the additional layer information, is
      // stepped over with it.
      reached = parsed ? in.at : extra.at;
      if (!parsed) Sys_BreakToDebugger();
    }
  } else {
    reached = in.at;
  }
  const auto consumed = static_cast<int>(reached - reinterpret_cast<const std::uint8_t*>(data));
  remaining -= consumed;
  return data + consumed;
}
