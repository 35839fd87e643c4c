#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/PSDPut.h"
#include "bitmap/psd/write/PSDPlaneGather.h"
#include "bitmap/psd/write/PSDResourceParts.h"
#include "bitmap/psd/write/PSDWrittenHeader.h"
#include "system/SysFile.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

PSDHeader _psdHeaderTamplate = {{'8', 'B', 'P', 'S'}, 1, {}, 0, 0, 0, 0, PSDModeBitmap, 0};

namespace {

using namespace psd_put;
using namespace psd_template;
using psd_gather::GatherPlaneBytes;

// ---------------------------------------------------------------------------
// The image-resources template, built at compile time (PSDResourceParts.h) so
// that every length and offset in it follows from its contents.

constexpr std::size_t kResourceTemplateSize = 1540;

// Where WriteResourceDataBlock patches the template, counted from its start.
constexpr std::size_t kHorizontalResolutionAt = 22;
constexpr std::size_t kVerticalResolutionAt = 30;
constexpr std::size_t kLayerStateLowByteAt = 489;
constexpr std::size_t kLayerIdBaseLowByteAt = 795;

struct ResourceTemplate {
  std::array<std::uint8_t, kResourceTemplateSize> bytes;
  std::size_t size;
  ResourceMarks marks;
};

constexpr ResourceTemplate BuildResourceTemplate() {
  TemplateBuilder<kResourceTemplateSize> b;
  ResourceTemplate t{};
  PutResolutionResource(b);
  PutPrintResources(b);
  PutLayerStateResource(b, t.marks, 0);
  PutDocumentResources(b, t.marks);
  PutLayerIdBaseResource(b, t.marks, 0);
  PutThumbnailAndVersionResources(b, t.marks);
  // The layer groups resource stops after its name: its size and data depend
  // on the layer count and are written with each section.
  PutLayerGroupsHead(b);
  t.bytes = b.bytes;
  t.size = b.size;
  return t;
}

constexpr ResourceTemplate kBuiltResources = BuildResourceTemplate();
static_assert(kBuiltResources.size == kResourceTemplateSize);
static_assert(kBuiltResources.marks.slicesSize == 157);
static_assert(kBuiltResources.marks.jpegSize == kThumbnailJpegSize);
static_assert(kBuiltResources.marks.thumbnailSize == 567);
static_assert(kBuiltResources.marks.layerStateAt == kLayerStateLowByteAt);
static_assert(kBuiltResources.marks.layerIdBaseAt == kLayerIdBaseLowByteAt);
static_assert(kBuiltResources.bytes[kHorizontalResolutionAt + 1] == 0x48 &&
              kBuiltResources.bytes[kVerticalResolutionAt + 1] == 0x48);

// The template itself; each WriteResourceDataBlock patches it before copying.
constinit std::array<std::uint8_t, kResourceTemplateSize> sResourceData = kBuiltResources.bytes;

constexpr int kMaxPascalLength = 255;
constexpr int kAlphaNamesResourceHead = 12;  // 8BIM, ID, empty name, data size
constexpr unsigned kAlphaNamesResourceId = 1006;

int PascalLength(const char* name) {
  if (name == nullptr) return 0;
  int n = 0;
  while (n < kMaxPascalLength && name[n] != '\0') ++n;
  return n;
}

// d: the bytes of the alpha names as Pascal strings.
std::int64_t AlphaNamesDataSize(char** alphaNames, int alphaCount) {
  if (alphaNames == nullptr || alphaCount <= 0) return 0;
  std::int64_t d = 0;
  for (int i = 0; i < alphaCount; ++i) d += PascalLength(alphaNames[i]) + 1;
  return d;
}

int LayerGroupBytes(int layerCount) {
  if (layerCount < 0) {
    Sys_BreakToDebugger();
    return 0;
  }
  return 2 * layerCount;
}

// The section's bytes after its length field.
std::int64_t ResourceSectionLength(int layerCount, std::int64_t d) {
  std::int64_t length = static_cast<std::int64_t>(kResourceTemplateSize) + 4 + LayerGroupBytes(layerCount);
  if (d > 0) length += kAlphaNamesResourceHead + d + (d % 2);
  return length;
}

// 16.16 fixed point of a resolution in pixels an inch, rounded to nearest.
// A resolution that is not a positive number keeps the template's 72.
std::uint32_t FixedResolution(float resolution) {
  if (!(resolution > 0.0f)) return kDefaultResolution;
  const float fixed = resolution * 65536.0f + 0.5f;
  if (!(fixed < 2147483648.0f)) return 0x7FFFFFFFu;
  return static_cast<std::uint32_t>(fixed);
}

void PatchResourceTemplate(int lastLayerId, int targetLayer, float resolution) {
  const std::uint32_t r = FixedResolution(resolution);
  for (std::size_t at : {kHorizontalResolutionAt, kVerticalResolutionAt}) {
    PSDPut32(reinterpret_cast<char*>(sResourceData.data() + at), r);
  }
  sResourceData[kLayerStateLowByteAt] =
      (targetLayer >= 0 && targetLayer < 256) ? static_cast<std::uint8_t>(targetLayer) : 0;
  sResourceData[kLayerIdBaseLowByteAt] =
      static_cast<std::uint8_t>((static_cast<std::uint32_t>(lastLayerId) + 1u) & 0xFFu);
}

}  // namespace

// ---------------------------------------------------------------------------
// Image resources

int ResourceDataBlockSize(int layerCount, char** alphaNames, int alphaCount) {
  const std::int64_t size = 4 + ResourceSectionLength(layerCount, AlphaNamesDataSize(alphaNames, alphaCount));
  return size <= 0x7FFFFFFF ? static_cast<int>(size) : -1;
}

char* WriteResourceDataBlock(char* destination, int layerCount, int lastLayerId, int targetLayer,
                             char** alphaNames, int alphaCount, float resolution) {
  const std::int64_t d = AlphaNamesDataSize(alphaNames, alphaCount);
  PatchResourceTemplate(lastLayerId, targetLayer, resolution);

  char* p = PSDPut32(destination, static_cast<std::uint32_t>(ResourceSectionLength(layerCount, d)));
  p = PSDPutBytes(p, sResourceData.data(), static_cast<int>(kResourceTemplateSize));
  const int groupBytes = LayerGroupBytes(layerCount);
  p = PSDPut32(p, static_cast<std::uint32_t>(groupBytes));
  Sys_MemZero(p, groupBytes);
  p += groupBytes;

  if (d > 0) {
    p = PSDPutBytes(p, "8BIM", 4);
    p = PSDPut16(p, kAlphaNamesResourceId);
    p = PSDPut16(p, 0);
    p = PSDPut32(p, static_cast<std::uint32_t>(d));
    for (int i = 0; i < alphaCount; ++i) {
      const int n = PascalLength(alphaNames[i]);
      p = PSDPut8(p, static_cast<unsigned>(n));
      p = PSDPutBytes(p, alphaNames[i], n);
    }
    if (d % 2 != 0) p = PSDPut8(p, 0);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Planes of a map

namespace {

// A plane walks the map's margins and buffer as its fields describe them; they
// must agree with each other or the walk would leave the buffer.
bool PlaneGeometryIsSound(const ABitMap& map) {
  if (map.width < 0 || map.height < 0 || map.bufferWidth < 0 || map.bufferHeight < 0 || map.leftMargin < 0 ||
      map.rightMargin < 0 || map.topMargin < 0 || map.bottomMargin < 0 || map.bitsPerPixel < 8) {
    return false;
  }
  const std::int64_t w = std::int64_t{map.leftMargin} + map.bufferWidth + map.rightMargin;
  const std::int64_t h = std::int64_t{map.topMargin} + map.bufferHeight + map.bottomMargin;
  if (w != map.width || h != map.height) return false;
  return map.pixels != nullptr || std::int64_t{map.bufferWidth} * map.bufferHeight == 0;
}

std::int64_t PlaneBytes(const ABitMap& map, int depth) {
  return std::int64_t{map.width} * map.height * (depth == 16 ? 2 : 1);
}

// The byte a margin shows in the plane of byte `channel` of a pixel.
std::uint8_t MarginByte(std::uint32_t defaultValue, int channel) {
  return channel <= 3 ? PixelChannel(defaultValue, channel) : 0;
}

// Full-image rows of one byte of each pixel: margins filled, stored bytes read
// at the pixel's own stride.
char* WriteBytePlane(const ABitMap& map, char* d, int channel) {
  const std::uint8_t fill = MarginByte(map.defaultValue, channel);
  const std::int64_t stride = map.bitsPerPixel / 8;
  const std::size_t topBytes = static_cast<std::size_t>(std::int64_t{map.topMargin} * map.width);
  std::memset(d, fill, topBytes);
  d += topBytes;
  // Rows that follow each other in the buffer with nothing between them in
  // the plane (no side margins): one run over all of them.
  const bool rowsAdjoin =
      map.leftMargin == 0 && map.rightMargin == 0 && map.RowBytes() == map.bufferWidth * stride;
  if (rowsAdjoin && map.bufferWidth > 0 && map.bufferHeight > 0) {
    d = GatherPlaneBytes(map.pixels, stride, channel, d, std::int64_t{map.bufferWidth} * map.bufferHeight);
  }
  for (int row = 0; !rowsAdjoin && row < map.bufferHeight; ++row) {
    std::memset(d, fill, static_cast<std::size_t>(map.leftMargin));
    d += map.leftMargin;
    if (map.bufferWidth > 0) {
      d = GatherPlaneBytes(map.pixels + row * map.RowBytes(), stride, channel, d, map.bufferWidth);
    }
    std::memset(d, fill, static_cast<std::size_t>(map.rightMargin));
    d += map.rightMargin;
  }
  const std::size_t bottomBytes = static_cast<std::size_t>(std::int64_t{map.bottomMargin} * map.width);
  std::memset(d, fill, bottomBytes);
  return d + bottomBytes;
}

// Full-image rows of native 16-bit samples, written most significant byte
// first. Margins show the high half of defaultValue, as an 8-bit map's show
// its high byte.
char* WriteSamplePlane16(const ABitMap& map, char* d) {
  const unsigned fill = map.defaultValue >> 16;
  const auto fillSamples = [&d, fill](std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) d = PSDPut16(d, fill);
  };
  fillSamples(std::int64_t{map.topMargin} * map.width);
  for (int row = 0; row < map.bufferHeight; ++row) {
    fillSamples(map.leftMargin);
    for (int x = 0; x < map.bufferWidth; ++x) {
      std::uint16_t sample;
      std::memcpy(&sample, map.pixels + row * map.RowBytes() + 2 * std::int64_t{x}, 2);
      d = PSDPut16(d, sample);
    }
    fillSamples(map.rightMargin);
  }
  fillSamples(std::int64_t{map.bottomMargin} * map.width);
  return d;
}

// The plane of a channel the map does not have, or of a map whose fields
// contradict each other: zeros of the plane's size, so the file keeps its shape.
char* WriteEmptyPlane(const ABitMap& map, char* d, int depth) {
  const std::int64_t bytes = PlaneBytes(map, depth);
  std::memset(d, 0, static_cast<std::size_t>(bytes));
  return d + bytes;
}

PSDFileMode ModeForPlanes(int channelCount, int depth) {
  if (channelCount == 3 || channelCount == 4) return PSDModeRGB;
  return depth == 16 ? PSDModeGrayscale : PSDModeMultichannel;
}

}  // namespace

// With a null destination the result is the plane's size, carried in the
// pointer as an integer.
char* ABitMap::SaveBMap_WritePlaneToBuffer(char* destination, int depth, short* unused, int channel,
                                           bool unusedFlag) {
  (void)unused, (void)unusedFlag;
  if (destination == nullptr) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the exported call's way of giving a size
    return reinterpret_cast<char*>(static_cast<std::uintptr_t>(PlaneBytes(*this, depth)));
  }
  if (!PlaneGeometryIsSound(*this)) {
    Sys_BreakToDebugger();
    return WriteEmptyPlane(*this, destination, depth);
  }
  if (depth == 16) {
    if (bitsPerPixel != 16) {
      Sys_BreakToDebugger();
      return WriteEmptyPlane(*this, destination, depth);
    }
    return WriteSamplePlane16(*this, destination);
  }
  if (channel < 0 || channel >= bitsPerPixel / 8) {
    Sys_BreakToDebugger();
    return WriteEmptyPlane(*this, destination, depth);
  }
  return WriteBytePlane(*this, destination, channel);
}

int ABitMap::SaveBMapPlanes(const char* path, int channelCount, int depth, ABitMap** maps, int* channels) {
  if (path == nullptr || channelCount <= 0 || channelCount > 0xFFFF || maps == nullptr ||
      channels == nullptr || (depth != 8 && depth != 16) || width <= 0 || height <= 0) {
    return -1;
  }
  // Every plane covers this map's full image; a map of another size, or one
  // whose fields contradict each other, would not fill its plane.
  std::int64_t imageBytes = 0;
  for (int i = 0; i < channelCount; ++i) {
    ABitMap* map = maps[i];
    if (map == nullptr || map->width != width || map->height != height || !PlaneGeometryIsSound(*map)) {
      return -1;
    }
    imageBytes += static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(
        map->SaveBMap_WritePlaneToBuffer(nullptr, depth, nullptr, channels[i], false)));
    if (imageBytes > INT_MAX) return -1;  // no block of the allocator holds it
  }
  const std::int64_t fileBytes = kPSDFlatHeadSize + imageBytes;
  if (fileBytes > INT_MAX) return -1;
  char* block = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(fileBytes), "SaveBMapPlanes"));
  if (block == nullptr) return -1;

  char* d = PSDPutWrittenHeader(block, width, height, depth, static_cast<short>(channelCount),
                                ModeForPlanes(channelCount, depth));
  d = PSDPut32(d, 0);  // image resources
  d = PSDPut32(d, 0);  // layers and masks
  d = PSDPut16(d, 0);  // raw data

  for (int i = 0; i < channelCount; ++i) {
    const std::int64_t expected = PlaneBytes(*maps[i], depth);
    char* end = maps[i]->SaveBMap_WritePlaneToBuffer(d, depth, nullptr, channels[i], false);
    if (end - d != expected) Sys_BreakToDebugger();
    d = end;
  }
  if (d - block != fileBytes) Sys_BreakToDebugger();

  const int result = SaveToFile(path, block, static_cast<int>(fileBytes));
  MY_MEM_FREE(block);
  return result;
}

int ABitMap::SavePSD(const char* path, bool withAlpha, int unused) {
  (void)unused;
  ABitMap* self[8] = {this, this, this, this, this, this, this, this};
  if (bitsPerPixel == 32) {
    int rgba[] = {1, 2, 3, 0};
    return SaveBMapPlanes(path, withAlpha ? 4 : 3, 8, self, rgba);
  }
  if (bitsPerPixel == 16) {
    int first[] = {0};
    return SaveBMapPlanes(path, 1, 16, self, first);
  }
  // One plane per byte of the pixel, last byte first.
  const int bytes = bitsPerPixel / 8;
  if (bytes < 1 || bytes > 8) return -1;
  int reversed[8];
  for (int i = 0; i < bytes; ++i) reversed[i] = bytes - 1 - i;
  return SaveBMapPlanes(path, bytes, 8, self, reversed);
}
