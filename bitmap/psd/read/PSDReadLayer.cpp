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

// Where the raw channels are read from: the block, or the open file the
// block was read from (its raw channels' bytes then left unread).
struct RawSource {
  const std::uint8_t* block = nullptr;
  int descriptor = -1;
};

bool DecodeFirstLayer(PSDCursor channelData, const FirstLayer& layer, bool withAlpha, RawSource raw,
                      ABitMap& map) {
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
    if (raw.descriptor >= 0) {
      plane.descriptor = raw.descriptor;
      plane.fileAt = plane.data.at - raw.block;
    }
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

namespace {

int LoadLayer(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha, RawSource raw) {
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
  return DecodeFirstLayer(info, first, withAlpha, raw, map) ? 0 : PSDRefuse(map);
}

// The first layer's records, and then of the channels the map takes the
// compression fields and row-count tables, read into the block from the open
// file; the samples and runs are read by position (PSDRowPlanes.h). The layer info is
// read in growing prefixes until the records parse inside one, or it is all
// read; whatever the records say, every byte the reader then looks at is read.
bool ReadFirstLayerParts(const PSDOpenFile& open, PSDCursor info, int count, bool withAlpha) {
  const auto* block = reinterpret_cast<const std::uint8_t*>(open.block);
  const std::int64_t infoAt = info.at - block, infoEnd = info.end - block;
  std::int64_t readEnd = infoAt;
  FirstLayer first;
  PSDCursor records;
  for (std::int64_t want = std::int64_t{64} << 10;; want *= 2) {
    const std::int64_t to = std::min(infoEnd, infoAt + want);
    if (!PSDReadFileRange(open, readEnd, to)) return false;
    readEnd = to;
    records = PSDCursor(info.at, static_cast<std::size_t>(readEnd - infoAt));
    bool parsed = true;
    for (int i = 0; parsed && i < count; ++i) parsed = ReadRecord(records, i == 0 ? &first : nullptr);
    if (parsed) break;
    if (readEnd == infoEnd) return true;  // the reader refuses the records
  }
  std::int64_t at = records.at - block;
  for (int i = 0; i < first.channelCount && at < infoEnd; ++i) {
    const std::int64_t end = std::min(infoEnd, at + std::int64_t{first.channels[i].length});
    if (PixelByteOf(first.channels[i].id, withAlpha) >= 0) {
      const std::int64_t field = std::min(end, at + 2);
      if (!PSDReadFileRange(open, at, field)) return false;
      // Run-length: the row counts too (their end bounded by the channel).
      const bool packed = field - at == 2 && block[at] == 0 && block[at + 1] == PSDCompressionPackBits;
      const std::int64_t rows = std::int64_t{first.bottom} - first.top;
      if (packed && rows > 0 && !PSDReadFileRange(open, field, std::min(end, field + 2 * rows))) return false;
    }
    at = end;
  }
  return true;
}

}  // namespace

int PSDLoadLayerFromBlock(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha) {
  return LoadLayer(map, block, size, withAlpha, RawSource{});
}

int ABitMap::LoadPSDLayer(const char* path, int unused, bool withAlpha) {
  (void)unused;
  PSDOpenFile open;
  PSDFileHead head;
  bool located = false;
  if (!PSDOpenFileHead(path, open, head, located)) return PSDRefuse(*this);
  const auto* block = reinterpret_cast<const std::uint8_t*>(open.block);
  const auto size = static_cast<std::size_t>(open.size);
  if (!located) return PSDLoadLayerFromBlock(*this, block, size, withAlpha);
  // The layer info's length and the layer count first.
  const std::int64_t layersAt = head.layersAt + 4;
  if (!PSDReadFileRange(open, head.read, std::min(head.imageAt, layersAt + 6))) return PSDRefuse(*this);
  PSDCursor info;
  int count = 0;
  const PSDCursor layers(block + layersAt, static_cast<std::size_t>(head.imageAt - layersAt));
  switch (PSDReadLayerSection(layers, info, count)) {
    case PSDLayerSection::Refused:
      return PSDLoadLayerFromBlock(*this, block, size, withAlpha);
    case PSDLayerSection::NoLayers:
      // The reader gives the merged image, from the whole file.
      if (!PSDReadFileRange(open, layersAt + 6, head.imageAt) ||
          !PSDReadFileRange(open, head.imageRead, open.size)) {
        return PSDRefuse(*this);
      }
      return PSDLoadLayerFromBlock(*this, block, size, withAlpha);
    case PSDLayerSection::Layers:
      break;
  }
  if (!ReadFirstLayerParts(open, info, count, withAlpha)) return PSDRefuse(*this);
  return LoadLayer(*this, block, size, withAlpha, RawSource{block, open.Descriptor()});
}
