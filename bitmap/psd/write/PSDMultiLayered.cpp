// SavePSDMultiLayered: a whole layered RGB file, its head built in a block and
// its channel data streamed from the maps (PSDPlaneStream.h), through one
// replacement of the target. The layer records take their extra data from
// the built-in templates.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <unordered_set>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/PSDPut.h"
#include "bitmap/psd/write/PSDLayerTemplates.h"
#include "bitmap/psd/write/PSDPlaneStream.h"
#include "bitmap/psd/write/PSDSaveFile.h"
#include "bitmap/psd/write/PSDWrittenHeader.h"
#include "system/SysFile.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

using namespace psd_put;

namespace {

constexpr int kBackgroundRecordSize = 52;  // fixed part and three channel entries
constexpr int kLayerRecordSize = 58;       // fixed part and four channel entries
constexpr std::uint8_t kBackgroundFlags = 41;

// The byte counts of a file, all in 64 bits so that no size can wrap.
struct LayeredFileSizes {
  std::int64_t pixels = 0;  // P = W x H
  std::int64_t channelData = 0;
  std::int64_t records = 0;
  std::int64_t layerInfo = 0;     // D: layer count, records and channel data
  std::int64_t layerInfoPad = 0;  // 0 or 1: the layer info is rounded up to an even length
  std::int64_t resources = 0;     // R
  std::int64_t file = 0;
};

// The layer and mask section after its length field: the layer info's length,
// the layer info rounded up to an even length, and the global layer mask
// info's length (0, no global mask). Readers that follow the published
// layout (Krita among them) refuse a small file without that last field and
// warn on an odd layer info.
std::int64_t SectionLength(const LayeredFileSizes& s) { return 4 + s.layerInfo + s.layerInfoPad + 4; }

LayeredFileSizes ComputeSizes(int width, int height, int count, bool masked) {
  LayeredFileSizes s;
  s.pixels = std::int64_t{width} * height;
  const std::int64_t further = count - 1;
  s.channelData = 3 * s.pixels + 6 + further * (4 * s.pixels + 8);
  s.records = kBackgroundRecordSize + layer0extraDataLenght +
              further * (kLayerRecordSize + (masked ? layer2extraDataLenght : layer1extraDataLenght));
  s.layerInfo = 2 + s.records + s.channelData;
  s.layerInfoPad = s.layerInfo % 2;
  s.resources = masked ? 0 : resourceDataLength;
  s.file = 34 + s.resources + SectionLength(s) + 4 + 2 + 3 * s.pixels;
  return s;
}

// Channel lengths and the section lengths are 32-bit fields, and the file is
// one block of the allocator, whose sizes are int.
bool SizesFitTheFormat(const LayeredFileSizes& s) {
  return s.pixels + 2 <= UINT32_MAX && SectionLength(s) <= UINT32_MAX && s.file <= INT_MAX;
}

// Every map is read as an uncropped 32-bit map of the file's size.
bool IsFullMap(const ABitMap* map, int width, int height) {
  return map != nullptr && map->bitsPerPixel == 32 && map->width == width && map->height == height &&
         map->bufferWidth == width && map->bufferHeight == height && map->leftMargin == 0 &&
         map->rightMargin == 0 && map->topMargin == 0 && map->bottomMargin == 0 && map->pixels != nullptr;
}

bool MapsAreUsable(ABitMap** layers, int count, const ABitMap* merged, const ABitMap* mask) {
  const int width = layers[0]->width;
  const int height = layers[0]->height;
  if (width <= 0 || height <= 0) return false;
  for (int i = 0; i < count; ++i) {
    if (!IsFullMap(layers[i], width, height)) return false;
  }
  return IsFullMap(merged, width, height) && (mask == nullptr || IsFullMap(mask, width, height));
}

char* PutHeader(char* d, int width, int height) {
  return PSDPutWrittenHeader(d, width, height, 8, 3, PSDModeRGB);
}

// The background layer, the masked layers, or the shading layers.
std::span<const std::uint8_t> LayerTemplate(int layer, bool masked) {
  if (layer == 0) return layer0extraData;
  return masked ? std::span<const std::uint8_t>(layer2extraData)
                : std::span<const std::uint8_t>(layer1extraData);
}

char* PutLayerRecord(char* d, int layer, int width, int height, std::uint32_t channelLength, bool masked) {
  const bool background = layer == 0;
  d = PSDPut32(d, 0);
  d = PSDPut32(d, 0);
  d = PSDPut32(d, static_cast<std::uint32_t>(height));
  d = PSDPut32(d, static_cast<std::uint32_t>(width));
  d = PSDPut16(d, background ? 3 : 4);
  if (!background) d = PSDPut32(PSDPut16(d, 0xFFFFu), channelLength);  // transparency, ID -1
  for (unsigned id = 0; id < 3; ++id) d = PSDPut32(PSDPut16(d, id), channelLength);
  d = PSDPutBytes(d, "8BIM", 4);
  d = PSDPutBytes(d, background || masked ? "norm" : "hLit", 4);
  d = PSDPut8(d, 255);  // opacity
  d = PSDPut8(d, 0);    // clipping
  d = PSDPut8(d, background ? kBackgroundFlags : 0);
  d = PSDPut8(d, 0);  // filler
  const std::span<const std::uint8_t> extra = LayerTemplate(layer, masked);
  d = PSDPut32(d, static_cast<std::uint32_t>(extra.size()));
  return PSDPutBytes(d, extra.data(), extra.size());
}

// The planes after the records, in file order: for each layer its
// transparency (further layers only), red, green and blue channels, each
// behind its own compression field; then, behind the tail of the layer
// section and one field, the merged image's red, green and blue planes.
int ChannelPlanes(ABitMap** layers, int count, const ABitMap* merged, const ABitMap* mask,
                  std::span<const char> tailAndField, PSDStreamPlane* planes) {
  static const char kRawField[2] = {0, 0};
  int n = 0;
  const auto pixelBytes = [&](const ABitMap* map, std::span<const char> first, std::span<const char> rest) {
    for (int c = 0; c < 3; ++c)
      planes[n++] = {PSDPlaneSource::PixelByte, map->pixels, c + 1, c == 0 ? first : rest, map};
  };
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      planes[n++] = mask != nullptr
                        ? PSDStreamPlane{PSDPlaneSource::BelowMask, mask->pixels, 0, kRawField, mask}
                        : PSDStreamPlane{PSDPlaneSource::Opaque, nullptr, 0, kRawField, nullptr};
    }
    pixelBytes(layers[i], kRawField, kRawField);
  }
  pixelBytes(merged, tailAndField, {});
  return n;
}

// Keeps lastReadOf only on the last plane that reads each block of pixels
// (two maps may share one). Throws std::bad_alloc.
void MarkLastReads(std::span<PSDStreamPlane> planes) {
  std::unordered_set<const std::uint8_t*> later;
  for (auto plane = planes.rbegin(); plane != planes.rend(); ++plane) {
    if (plane->lastReadOf != nullptr && !later.insert(plane->pixels).second) plane->lastReadOf = nullptr;
  }
}

// The bytes of a layered file that are not channel planes: the head (header,
// resources, records) and the tail of the layer section.
struct LayeredFileParts {
  std::span<const char> head;
  std::span<const char> tail;
  std::int64_t pixels;
};

// The file in order: the head, the layers' planes, the tail, the merged
// image's planes. 0, or -1 with nothing at the target.
int WriteLayeredFile(const char* path, const LayeredFileParts& parts, ABitMap** layers, int count,
                     const ABitMap* merged, const ABitMap* mask, long threshold, const PSDPlanesRead& read) {
  // The merged image's single compression field follows the tail.
  char tailAndField[8] = {};
  std::memcpy(tailAndField, parts.tail.data(), parts.tail.size());
  const std::span<const char> beforeMerged(tailAndField, parts.tail.size() + 2);
  std::vector<PSDStreamPlane> planes;
  int planeCount = 0;
  try {
    planes.resize(4 * static_cast<std::size_t>(count) + 3);
    planeCount = ChannelPlanes(layers, count, merged, mask, beforeMerged, planes.data());
    if (read.done != nullptr) MarkLastReads({planes.data(), static_cast<std::size_t>(planeCount)});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  SysReplaceFile out;
  if (!PSDSaveOpen(out, path)) return -1;
  const bool written = Sys_ReplaceWrite(out, parts.head.data(), parts.head.size()) &&
                       PSDWritePlanes(out, planes.data(), planeCount, parts.pixels, threshold, read);
  if (written) return PSDSaveCommit(out);
  gIncompleteSaveCount = 1;
  Sys_ReplaceAbandon(out);
  return -1;
}

}  // namespace

int SavePSDMultiLayered(const char* path, ABitMap** layers, int count, ABitMap* merged, ABitMap* mask,
                        long threshold) {
  return SavePSDMultiLayeredReleasing(path, layers, count, merged, mask, threshold, nullptr, nullptr);
}

int SavePSDMultiLayeredReleasing(const char* path, ABitMap** layers, int count, ABitMap* merged,
                                 ABitMap* mask, long threshold, PSDMapReadDone done, void* context) {
  if (path == nullptr || layers == nullptr || count < 1 || count > 0x7FFF || layers[0] == nullptr) return -1;
  if (layers[0]->bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return -1;
  }
  if (!MapsAreUsable(layers, count, merged, mask)) return -1;
  const int width = layers[0]->width;
  const int height = layers[0]->height;
  const bool masked = mask != nullptr;
  const LayeredFileSizes sizes = ComputeSizes(width, height, count, masked);
  if (!SizesFitTheFormat(sizes)) return -1;

  // The header, resources and records in one block; the channel data goes
  // to the file straight from the maps.
  const std::int64_t headBytes = 34 + sizes.resources + 10 + sizes.records;
  char* block = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(headBytes), "SaveMultiLayers"));
  if (block == nullptr) return -1;
  char* d = PutHeader(block, width, height);
  d = PSDPut32(d, static_cast<std::uint32_t>(sizes.resources));
  if (!masked) d = PSDPutBytes(d, resourceData.data(), resourceData.size());
  d = PSDPut32(d, static_cast<std::uint32_t>(SectionLength(sizes)));
  d = PSDPut32(d, static_cast<std::uint32_t>(sizes.layerInfo + sizes.layerInfoPad));
  d = PSDPut16(d, static_cast<unsigned>(count));
  const auto channelLength = static_cast<std::uint32_t>(sizes.pixels + 2);
  for (int i = 0; i < count; ++i) d = PutLayerRecord(d, i, width, height, channelLength, masked);
  // After the layers' channel data: the padding to an even layer info and the
  // global layer mask info length, ahead of the merged image.
  char tail[5] = {};
  const std::size_t tailBytes = static_cast<std::size_t>(sizes.layerInfoPad + 4);
  if (d - block != headBytes ||
      headBytes + sizes.channelData + std::int64_t(tailBytes) + 2 + 3 * sizes.pixels != sizes.file) {
    Sys_BreakToDebugger();
  }

  const LayeredFileParts parts{{block, static_cast<std::size_t>(headBytes)}, {tail, tailBytes}, sizes.pixels};
  // The writer tells of a map record; the caller is told of its own.
  struct Relay {
    PSDMapReadDone done;
    void* context;
    static void Tell(void* relay, const void* map) {
      const auto& r = *static_cast<const Relay*>(relay);
      r.done(r.context, static_cast<const ABitMap*>(map));
    }
  } relay{done, context};
  const PSDPlanesRead read = done != nullptr ? PSDPlanesRead{Relay::Tell, &relay} : PSDPlanesRead{};
  const int result = WriteLayeredFile(path, parts, layers, count, merged, mask, threshold, read);
  MY_MEM_FREE(block);
  return result;
}
