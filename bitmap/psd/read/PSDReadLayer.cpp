// ABitMap::LoadPSDLayer: the first layer of a PSD file (the first record,
// the bottom layer) into an uncropped 32-bit map of the image's size, placed
// at the layer's rectangle clipped to the image, every other pixel 0.
// Channels go by their IDs: 0, 1, 2 into red, green, blue, -1 (transparency)
// into channel 0 when alpha is asked for; masks and other IDs are skipped.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/psd/read/PSDChannelDecoder.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "bitmap/psd/read/PSDRowPlanes.h"

namespace {

bool sLoadPSDLayerHeaderRecorded = false;

struct LayerChannel {
  std::int16_t id = 0;
  std::uint32_t length = 0;  // compression field and data
};

// Held in place: reading a file allocates nothing but the map.
struct FirstLayer {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  int channelCount = 0;
  std::array<LayerChannel, kPSDMaxChannels> channels{};
};

// One layer record, checked against the layer-info section; the first one's
// rectangle and channels are kept.
bool ReadRecord(PSDCursor& info, FirstLayer* keep) {
  FirstLayer layer;
  layer.top = info.GetS32();
  layer.left = info.GetS32();
  layer.bottom = info.GetS32();
  layer.right = info.GetS32();
  const std::uint16_t count = info.Get16();
  if (!info.ok || count > kPSDMaxChannels) return false;
  layer.channelCount = count;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::int16_t id = info.GetS16();
    const std::uint32_t length = info.Get32();
    if (keep != nullptr) layer.channels[i] = {id, length};
  }
  if (!info.Expect4("8BIM")) return false;
  info.Skip(8);             // blend key, opacity, clipping, flags, filler
  info.Take(info.Get32());  // extra data
  if (!info.ok) return false;
  if (keep != nullptr) *keep = layer;
  return true;
}

int PixelByteOf(std::int16_t id, bool withAlpha) {
  if (id >= 0 && id <= 2) return kPSDPixelByteOfFileChannel[id];
  if (id == -1 && withAlpha) return 0;
  return -1;
}

// The channel's compression field and, when run-length, its row table;
// false when they are not there or the compression is unknown.
bool OpenChannel(PSDCursor channel, std::int64_t rows, std::int64_t columns, int pixelByte,
                 PSDRowPlane& plane) {
  const std::uint16_t compression = channel.Get16();
  if (!channel.ok || (compression != PSDCompressionRaw && compression != PSDCompressionPackBits))
    return false;
  plane = {compression == PSDCompressionPackBits, nullptr, channel, pixelByte};
  if (rows == 0 || columns == 0 || !plane.packBits) return true;
  PSDCursor table = channel.Take(static_cast<std::uint64_t>(rows) * 2);
  if (!channel.ok) return false;
  plane.table = table.at;
  plane.data = channel;
  for (std::int64_t r = 0; r < rows; ++r) {
    if (table.Get16() == 0) return false;
  }
  return true;
}

bool DecodeFirstLayer(PSDCursor channelData, const FirstLayer& layer, bool withAlpha, ABitMap& map) {
  if (layer.bottom < layer.top || layer.right < layer.left) return false;
  PSDClearMap(map);
  PSDRowPlacement at;
  at.rows = std::int64_t{layer.bottom} - layer.top;
  at.columns = std::int64_t{layer.right} - layer.left;
  at.top = layer.top;
  at.left = layer.left;
  // Only the part inside the image is kept.
  at.keepFrom = std::clamp<std::int64_t>(-std::int64_t{layer.left}, 0, at.columns);
  at.keepTo = std::clamp<std::int64_t>(std::int64_t{map.width} - layer.left, at.keepFrom, at.columns);
  // The channels are checked in file order; those the map takes are decoded
  // together, at most four (a later channel of the same ID overwrites).
  PSDRowPlane planes[4];
  int count = 0;
  for (int i = 0; i < layer.channelCount; ++i) {
    const LayerChannel& entry = layer.channels[i];
    PSDCursor channel = channelData.Take(entry.length);
    if (!channelData.ok) return false;
    const int pixelByte = PixelByteOf(entry.id, withAlpha);
    if (pixelByte < 0) continue;
    PSDRowPlane plane;
    if (!OpenChannel(channel, at.rows, at.columns, pixelByte, plane)) return false;
    if (count == 4) {
      if (!PSDDecodeRowPlanes(planes, count, at, map)) return false;
      count = 0;
    }
    planes[count++] = plane;
  }
  return PSDDecodeRowPlanes(planes, count, at, map);
}

}  // namespace

PSDLayerSection PSDReadLayerSection(PSDCursor layers, PSDCursor& info, int& count) {
  const bool empty = layers.Left() == 0;
  const std::uint32_t infoLength = layers.Left() >= 4 ? layers.Get32() : 0;
  info = layers.Take(infoLength);
  if (!layers.ok) return PSDLayerSection::Refused;
  // A negative count says the same number of layers, the first alpha channel
  // holding the merged image's transparency.
  count = info.Left() >= 2 ? std::abs(static_cast<int>(info.GetS16())) : 0;
  return empty || infoLength == 0 || count == 0 ? PSDLayerSection::NoLayers : PSDLayerSection::Layers;
}

int PSDLoadLayerFromBlock(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha) {
  PSDFileSections sections;
  if (!PSDOpenSections(block, size, sections, sLoadPSDLayerHeaderRecorded)) return PSDRefuse(map);
  const PSDHeader& header = sections.header;

  PSDCursor info;
  int count = 0;
  const PSDLayerSection kind = PSDReadLayerSection(sections.layerAndMask, info, count);
  if (kind == PSDLayerSection::Refused) return PSDRefuse(map);
  if (kind == PSDLayerSection::NoLayers) return PSDLoadMergedFromBlock(map, block, size, false);

  FirstLayer first;
  for (int i = 0; i < count; ++i) {
    if (!ReadRecord(info, i == 0 ? &first : nullptr)) return PSDRefuse(map);
  }
  if (!PSDAllocateUncropped(map, static_cast<int>(header.columns), static_cast<int>(header.rows))) {
    return PSDRefuse(map);
  }
  return DecodeFirstLayer(info, first, withAlpha, map) ? 0 : PSDRefuse(map);
}

int ABitMap::LoadPSDLayer(const char* path, int unused, bool withAlpha) {
  (void)unused;
  return PSDLoadFileThrough(*this, path, withAlpha, PSDFileNeeds::FirstLayer, PSDLoadLayerFromBlock);
}
