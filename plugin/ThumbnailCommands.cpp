// SaveTextureThumbnail: the host's current texture reduced to an exact size
// and written as a flat RGB PSD file.
//
// The texture is halved with the 3 x 3 filter while both sides exceed the
// target, then framed in black (the picture centred, an odd column on the
// right, an odd row at the bottom) or thinned by dropping evenly spaced columns
// or rows, so that the file is always exactly the target size. The first
// halving reads the host's pixels where they are: the texture is copied only
// when it is not halved at all.
#include <cstdint>
#include <utility>

#include "bitmap/BitMap.h"
#include "plugin/Commands.h"
#include "plugin/HostRecords.h"
#include "plugin/PluginFrame.h"
#include "plugin/PluginState.h"

namespace {

constexpr std::int32_t kSmallestThumbnail = 4;
constexpr double kFirstInvalidSize = 2147483648.0;
// The frame becomes one buffer, whose size the allocator takes as an int.
constexpr std::int64_t kLargestFrameBytes = 2147483647;

struct ThumbnailSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A positive value sets both sides; anything else (NaN included) takes the
// sizes SetThumbnail stored. False when the size cannot be a thumbnail.
bool TargetSize(double value, ThumbnailSize& size) {
  if (value > 0.0) {
    if (value >= kFirstInvalidSize) return false;
    size.width = size.height = static_cast<std::int32_t>(value);
  } else {
    size.width = gThumbnailWidth;
    size.height = gThumbnailHeight;
  }
  if (size.width < kSmallestThumbnail || size.height < kSmallestThumbnail) return false;
  // Pixels against pixels: two sides below 2^31 multiply within 64 bits, but
  // their bytes (four times more) need not.
  return std::int64_t{size.width} * size.height <= kLargestFrameBytes / 4;
}

bool HostTextureUsable(const HostContext* ctx) {
  if (ctx == nullptr || ctx->currentBitmap == nullptr) return false;
  const ABMap& host = *ctx->currentBitmap;
  // Every step after the copy works on 32-bit pixels.
  return host.storedWidth > 0 && host.storedHeight > 0 && host.bitsPerPixel == 32;
}

// The two working maps, used in turn as source and destination; whatever
// path the command takes, both buffers are gone when it returns.
struct WorkingMaps {
  ABitMap first;
  ABitMap second;
  ABitMap* current = &first;
  ABitMap* other = &second;

  WorkingMaps() = default;
  WorkingMaps(const WorkingMaps&) = delete;
  WorkingMaps& operator=(const WorkingMaps&) = delete;
  ~WorkingMaps() {
    first.Free();
    second.Free();
  }

  // The other map holds the image now; the current one's buffer goes.
  void TakeOther() {
    current->FreeAndClear();
    std::swap(current, other);
  }
};

bool Exceeds(std::int32_t width, std::int32_t height, const ThumbnailSize& target) {
  return width > target.width && height > target.height;
}

// A map borrowing the host's stored area as an uncropped image: the host's
// place, full size and outside value are not part of the thumbnail.
ABitMap StoredAreaView(const ABMap& host) {
  ABitMap view;
  view.width = view.bufferWidth = host.storedWidth;
  view.height = view.bufferHeight = host.storedHeight;
  view.bitsPerPixel = 32;
  view.pixels = host.pixelStore != nullptr ? static_cast<std::uint8_t*>(host.pixelStore->data) : nullptr;
  return view;
}

// The texture into the current map: halved once straight from the host's
// pixels when it is to be halved at all, copied otherwise.
bool TakeTexture(WorkingMaps& maps, ABMap* host, const ThumbnailSize& target) {
  if (!Exceeds(host->storedWidth, host->storedHeight, target)) {
    return maps.current->CreateFromABMap(host) == 0;
  }
  ABitMap view = StoredAreaView(*host);
  const bool halved = view.pixels != nullptr && view.CreateHalfSizeBitMap(*maps.current) == 0;
  view.Reset();  // borrowed: never freed here
  return halved;
}

bool HalveWhileBothSidesExceed(WorkingMaps& maps, const ThumbnailSize& target) {
  while (Exceeds(maps.current->width, maps.current->height, target)) {
    if (maps.current->CreateHalfSizeBitMap(*maps.other) != 0) return false;
    maps.TakeOther();
  }
  return true;
}

// A shortfall of D columns (rows) becomes ceil(D / 2) on the right (bottom)
// and floor(D / 2) on the left (top).
void FrameToTarget(ABitMap& map, const ThumbnailSize& target) {
  map.defaultValue = 0;  // black, channel 0 included
  if (map.width < target.width) {
    const std::int32_t shortfall = target.width - map.width;
    map.rightMargin += shortfall - shortfall / 2;
    map.leftMargin += shortfall / 2;
    map.width = target.width;
  }
  if (map.height < target.height) {
    const std::int32_t shortfall = target.height - map.height;
    map.bottomMargin += shortfall - shortfall / 2;
    map.topMargin += shortfall / 2;
    map.height = target.height;
  }
}

bool HasMargins(const ABitMap& map) {
  return map.leftMargin != 0 || map.rightMargin != 0 || map.topMargin != 0 || map.bottomMargin != 0;
}

float SaveThumbnail(const char* path, double value, HostContext* ctx) {
  ThumbnailSize target;
  if (!HostTextureUsable(ctx) || path == nullptr || !TargetSize(value, target)) return -1.0f;

  WorkingMaps maps;
  if (!TakeTexture(maps, ctx->currentBitmap, target)) return -1.0f;
  if (!HalveWhileBothSidesExceed(maps, target)) return -1.0f;

  FrameToTarget(*maps.current, target);
  if (maps.current->width > target.width) maps.current->DownsizeWidth(target.width);
  if (maps.current->height > target.height) maps.current->DownsizeHeight(target.height);

  if (HasMargins(*maps.current)) {
    if (maps.other->CreateUnpaddedFrom(*maps.current) != 0) return -1.0f;
    maps.TakeOther();
  }
  return maps.current->SavePSD(path, false, 0) == 0 ? 0.0f : -1.0f;
}

}  // namespace

extern "C" float SaveTextureThumbnail(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size;
  return kvl::GuardCommand(-1.0f, [&] { return SaveThumbnail(text, value, ctx); });
}
