// ABitMap copies of the host's bitmap record: the only place the bitmap code
// reads the host's layout.
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapMargins.h"
#include "bitmap/Pixel32.h"
#include "plugin/HostRecords.h"
#include "system/SysHooks.h"

namespace {

void* HostPixelData(const ABMap* host) {
  return host->pixelStore != nullptr ? host->pixelStore->data : nullptr;
}

bool HasPixelData(const ABMap* host) { return host != nullptr && HostPixelData(host) != nullptr; }

}  // namespace

int ABitMap::InitFromABMap(ABMap* host) {
  if (host == nullptr) return -1;
  bufferWidth = host->storedWidth;
  bufferHeight = host->storedHeight;
  width = host->fullWidth != 0 ? host->fullWidth : host->storedWidth;
  height = host->fullHeight != 0 ? host->fullHeight : host->storedHeight;
  bitsPerPixel = host->bitsPerPixel;
  pixels = static_cast<std::uint8_t*>(HostPixelData(host));
  leftMargin = host->storedLeft;
  topMargin = host->storedTop;
  rightMargin = width - leftMargin - bufferWidth;
  bottomMargin = height - bufferHeight - topMargin;
  defaultValue = host->outsideValue;
  return pixels != nullptr ? 0 : -1;
}

int ABitMap::CreateFromABMap(ABMap* host) {
  Free();
  if (!HasPixelData(host)) return -1;
  if (Allocate(host->storedWidth, host->storedHeight, host->bitsPerPixel) == nullptr) return -1;
  // The copy holds exactly the stored area, so it is uncropped; margins left
  // over from earlier contents would describe pixels that do not exist.
  ClearMargins(*this);
  std::memcpy(pixels, HostPixelData(host), static_cast<std::size_t>(BufferBytes()));
  // The host's own frame is not carried over.
  if (host->fullWidth != 0) Sys_BreakToDebugger();
  if (host->fullHeight != 0) Sys_BreakToDebugger();
  return 0;
}

int ABitMap::CreateFullFromABMap(ABMap* host) {
  Free();
  if (!HasPixelData(host) || bitsPerPixel != 32 || host->bitsPerPixel != 32) return -1;
  const int fullW = host->fullWidth != 0 ? host->fullWidth : host->storedWidth;
  const int fullH = host->fullHeight != 0 ? host->fullHeight : host->storedHeight;
  const int left = host->storedLeft;
  const int top = host->storedTop;
  const int w = host->storedWidth;
  const int h = host->storedHeight;
  // The stored area must lie inside the full image, or the frame fill would
  // write past the buffer.
  if (left < 0 || top < 0 || w < 0 || h < 0 || left + w > fullW || top + h > fullH) return -1;
  if (Allocate(fullW, fullH, 32) == nullptr) return -1;

  const std::uint32_t outside = host->outsideValue;
  const auto* source = static_cast<const std::uint8_t*>(HostPixelData(host));
  std::uint8_t* d = pixels;
  FillPixels32(d, outside, std::int64_t{top} * fullW);
  d += std::int64_t{top} * fullW * 4;
  for (int row = 0; row < h; ++row) {
    FillPixels32(d, outside, left);
    d += std::int64_t{left} * 4;
    std::memcpy(d, source + std::int64_t{row} * w * 4, static_cast<std::size_t>(w) * 4);
    d += std::int64_t{w} * 4;
    FillPixels32(d, outside, fullW - w - left);
    d += std::int64_t{fullW - w - left} * 4;
  }
  FillPixels32(d, outside, std::int64_t{fullW} * (fullH - h - top));

  ClearMargins(*this);
  defaultValue = outside;
  return 0;
}
