// The layer toolkit: layer records and the layer-and-mask section they make up.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/PSDPut.h"
#include "bitmap/psd/write/PSDLayerTemplates.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

using namespace psd_put;

namespace {

constexpr int kMaxChannels = 5;
constexpr int kRecordFixedSize = 34;  // rectangle to extra-data length
constexpr int kChannelEntrySize = 6;
constexpr int kMaskDataSize = 20;
constexpr int kBlendingRangesLength = 40;  // source and destination ranges of gray and four channels
// The extra data besides mask data, blending ranges and name: the two length
// fields and the additional layer information.
constexpr int kExtraDataFixedSize = 8 + kAdjLayerInfoSize;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::string_view kShadingSuffix = " KShading (do not edit)";
constexpr std::string_view kShadingName = "KShading (do not edit)";

int ClampedChannelCount(const PSDLayerRecord& r) { return r.channelCount < 0 ? 0 : r.channelCount; }

// Bytes of a Pascal name in the record: length byte and characters, padded to 4.
std::uint32_t PaddedNameSize(const unsigned char* name) {
  return (std::uint32_t{name[0]} + 1u + 3u) / 4u * 4u;
}

// Appends text to a Pascal name, as much as its 255 characters hold.
void AppendToName(unsigned char* name, std::string_view text) {
  const std::size_t room = kMaxNameLength - name[0];
  const std::size_t n = text.size() < room ? text.size() : room;
  if (n > 0) std::memcpy(name + 1 + name[0], text.data(), n);
  name[0] = static_cast<unsigned char>(name[0] + n);
}

// A C string's first characters, no further than a Pascal name can use, so
// that an unterminated or very long name is never read beyond that.
std::string_view BoundedName(const char* name) {
  if (name == nullptr) return {};
  std::size_t n = 0;
  while (n < kMaxNameLength && name[n] != '\0') ++n;
  return {name, n};
}

// The name a layer gets, a null or empty name counting as none. A layer with
// an ID is "Layer 7" or "Layer 42" unnamed, and for the IDs that scheme does
// not cover, "Layer " and the decimal ID all the same ("Layer 100"). The
// shading layer (ID 0) gets its mark after the name.
void SetLayerName(PSDLayerRecord& r, int layerId, const char* name) {
  std::memset(r.name, 0, sizeof r.name);
  const std::string_view given = BoundedName(name);
  if (layerId == 0) {
    AppendToName(r.name, given.empty() ? kShadingName : given);
    if (!given.empty()) AppendToName(r.name, kShadingSuffix);
    return;
  }
  if (!given.empty()) {
    AppendToName(r.name, given);
    return;
  }
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, layerId);
  AppendToName(r.name, "Layer ");
  AppendToName(r.name, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

char* PutChannelEntry(char* d, const PSDChannelInfo& c) {
  d = PSDPut16(d, static_cast<std::uint16_t>(c.id));
  return PSDPut32(d, c.length);
}

char* PutMaskData(char* d, const PSDLayerRecord& r) {
  d = PSDPut32(d, static_cast<std::uint32_t>(r.maskTop));
  d = PSDPut32(d, static_cast<std::uint32_t>(r.maskLeft));
  d = PSDPut32(d, static_cast<std::uint32_t>(r.maskBottom));
  d = PSDPut32(d, static_cast<std::uint32_t>(r.maskRight));
  d = PSDPut8(d, r.maskDefaultColor);
  d = PSDPut8(d, r.maskFlags);
  return PSDPut16(d, r.maskFiller);
}

// The blending ranges: every range lets all values through.
char* PutBlendingRanges(char* d, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length / 4; ++i) {
    d = PSDPut8(d, 0);
    d = PSDPut8(d, 0);
    d = PSDPut8(d, 255);
    d = PSDPut8(d, 255);
  }
  return d;
}

char* PutAdjLayerInfo(char* d, const PSDLayerRecord& r) {
  char* start = d;
  d = PSDPutBytes(d, sAdjLayerInfo.data(), sAdjLayerInfo.size());
  start[kAdjLayerIdLowByteAt] = static_cast<char>(r.layerId);
  start[kAdjProtectionLowByteAt] = static_cast<char>(r.protectionFlags);
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// PSDLayerRecord

std::int64_t PSDLayerRecord::ComputeFileDataSize() const {
  return kRecordFixedSize + std::int64_t{kChannelEntrySize} * ClampedChannelCount(*this) + extraDataLength;
}

char* PSDLayerRecord::WriteToBuffer(char* destination) const {
  char* d = destination;
  d = PSDPut32(d, static_cast<std::uint32_t>(top));
  d = PSDPut32(d, static_cast<std::uint32_t>(left));
  d = PSDPut32(d, static_cast<std::uint32_t>(bottom));
  d = PSDPut32(d, static_cast<std::uint32_t>(right));
  d = PSDPut16(d, static_cast<std::uint16_t>(channelCount));
  // Entries beyond the five a record holds are written empty so that the
  // record keeps the size ComputeFileDataSize gives it.
  const int count = ClampedChannelCount(*this);
  if (count > kMaxChannels || channelCount < 0) Sys_BreakToDebugger();
  for (int i = 0; i < count; ++i) d = PutChannelEntry(d, i < kMaxChannels ? channels[i] : PSDChannelInfo{});
  d = PSDPutBytes(d, blendSignature, 4);
  d = PSDPutBytes(d, blendKey, 4);
  d = PSDPut8(d, opacity);
  d = PSDPut8(d, clipping);
  d = PSDPut8(d, flags);
  d = PSDPut8(d, filler);
  d = PSDPut32(d, extraDataLength);
  char* extra = d;
  d = PSDPut32(d, maskDataLength);
  if (maskDataLength != 0) d = PutMaskData(d, *this);
  d = PSDPut32(d, blendingRangesLength);
  d = PutBlendingRanges(d, blendingRangesLength);
  d = PSDPutBytes(d, name, PaddedNameSize(name));  // zero bytes after the characters
  d = PutAdjLayerInfo(d, *this);
  if (d - extra != std::int64_t{extraDataLength} || (d - destination) % 2 != 0) Sys_BreakToDebugger();
  return d;
}

// ---------------------------------------------------------------------------
// PSDLayerMaskInfo

PSDLayerMaskInfo::PSDLayerMaskInfo(int count) {
  if (count <= 0 || count > 0x7FFF) return;
  void* block = MY_MEM_MALLOC_CLEAR(static_cast<int>(sizeof(PSDLayerRecord)) * count, "PSDLayerMaskInfo");
  if (block == nullptr) return;
  records = static_cast<PSDLayerRecord*>(block);
  for (int i = 0; i < count; ++i) new (records + i) PSDLayerRecord{};
  layerCount = static_cast<std::int16_t>(count);
}

PSDLayerMaskInfo::~PSDLayerMaskInfo() { MY_MEM_FREE(records); }

PSDLayerMaskInfo::PSDLayerMaskInfo(PSDLayerMaskInfo&& other) noexcept
    : recordsSize(other.recordsSize), layerCount(other.layerCount), records(other.records) {
  other.recordsSize = 0;
  other.layerCount = 0;
  other.records = nullptr;
}

PSDLayerMaskInfo& PSDLayerMaskInfo::operator=(PSDLayerMaskInfo&& other) noexcept {
  if (this != &other) {
    MY_MEM_FREE(records);
    recordsSize = std::exchange(other.recordsSize, 0);
    layerCount = std::exchange(other.layerCount, 0);
    records = std::exchange(other.records, nullptr);
  }
  return *this;
}

int PSDLayerMaskInfo::InitLayerInfo(int index, int layerId, short channelCount, short depth, ABitMap& image,
                                    ABitMap* mask, const char* name) {
  if (index < 0 || index >= layerCount || records == nullptr || depth <= 7) return 0;
  const int entries = channelCount + (mask != nullptr ? 1 : 0);
  if (channelCount < 0 || entries > kMaxChannels) {
    Sys_BreakToDebugger();  // the record has room for five channel entries
    return 0;
  }
  // Channel lengths are 32-bit fields of the file.
  const std::int64_t channelBytes = std::int64_t{image.bufferWidth} * image.bufferHeight * (depth / 8) + 2;
  const std::int64_t maskBytes = mask != nullptr ? std::int64_t{mask->width} * mask->height + 2 : 0;
  if (image.bufferWidth < 0 || image.bufferHeight < 0 || channelBytes > UINT32_MAX ||
      (mask != nullptr && (mask->width < 0 || mask->height < 0 || maskBytes > UINT32_MAX))) {
    return 0;
  }

  PSDLayerRecord r{};
  r.top = image.topMargin;
  r.left = image.leftMargin;
  r.bottom = image.height - image.bottomMargin;
  r.right = image.width - image.rightMargin;
  r.channelCount = static_cast<std::int16_t>(entries);
  for (int i = 0; i < channelCount; ++i) {
    r.channels[i] = {static_cast<std::int16_t>(i < 3 ? i : -1), static_cast<std::uint32_t>(channelBytes)};
  }
  if (mask != nullptr) {
    r.channels[channelCount] = {-2, static_cast<std::uint32_t>(maskBytes)};
    r.maskDataLength = kMaskDataSize;
    r.maskBottom = mask->height;
    r.maskRight = mask->width;
    r.maskDefaultColor = 255;
    r.maskFlags = 1;
  }
  std::memcpy(r.blendSignature, "8BIM", 4);
  r.layerId = static_cast<std::uint8_t>(layerId);
  const bool shading = layerId == 0;
  std::memcpy(r.blendKey, shading ? "hLit" : "norm", 4);
  r.flags = shading ? 25 : 0;
  r.protectionFlags = shading ? 7 : 0;
  r.opacity = 255;
  r.blendingRangesLength = kBlendingRangesLength;
  SetLayerName(r, layerId, name);
  r.extraDataLength = r.maskDataLength + PaddedNameSize(r.name) + kBlendingRangesLength + kExtraDataFixedSize;
  records[index] = r;
  return 1;
}

std::int64_t PSDLayerMaskInfo::GetLayerImageSize(int index, bool withMask) const {
  if (index < 0 || index >= layerCount || records == nullptr) return 0;
  const PSDLayerRecord& r = records[index];
  int count = ClampedChannelCount(r) < kMaxChannels ? ClampedChannelCount(r) : kMaxChannels;
  if (!withMask && r.maskDataLength != 0 && count > 0) --count;
  std::int64_t size = 0;
  for (int i = 0; i < count; ++i) size += r.channels[i].length;
  return size;
}

std::int64_t PSDLayerMaskInfo::ComputeHeaderFileDataSize() {
  std::int64_t size = 2;
  for (int i = 0; i < layerCount; ++i) size += records[i].ComputeFileDataSize();
  if (size > UINT32_MAX) {  // the section's lengths are 32-bit fields
    recordsSize = 0;
    return -1;
  }
  recordsSize = static_cast<std::uint32_t>(size);
  return size + 8;
}

char* PSDLayerMaskInfo::WriteToBuffer(char* destination) const {
  std::int64_t s = recordsSize;
  for (int i = 0; i < layerCount; ++i) s += GetLayerImageSize(i, true);
  if (s + 4 > UINT32_MAX) {
    Sys_BreakToDebugger();
    return destination;
  }
  char* d = PSDPut32(destination, static_cast<std::uint32_t>(s + 4));
  d = PSDPut32(d, static_cast<std::uint32_t>(s));
  d = PSDPut16(d, static_cast<std::uint16_t>(layerCount));
  for (int i = 0; i < layerCount; ++i) d = records[i].WriteToBuffer(d);
  return d;
}
