// The pixel room every image decoder fills: the texture's pixels and the
// host record pointing at them.
#include <cstdint>
#include <limits>
#include <new>

#include "host/texture/HostImageDecoders.h"

namespace {

constexpr long kMaxSide = std::numeric_limits<std::int16_t>::max();

}  // namespace

// The record points at the store and the store at the pixels' block, so this has to run after any
// resize that may move the block. The casts to 16 bits check nothing: the caller must have bounded
// both sides.
void PointHostRecordAtPixels(HostTexture& texture, long width, long height) {
  texture.store.data = texture.pixels.data();
  texture.record.pixelStore = &texture.store;
  texture.record.bitsPerPixel = 32;
  texture.record.storedLeft = 0;
  texture.record.storedTop = 0;
  texture.record.storedWidth = static_cast<std::int16_t>(width);
  texture.record.storedHeight = static_cast<std::int16_t>(height);
  texture.record.fullWidth = 0;
  texture.record.fullHeight = 0;
  texture.record.outsideValue = 0;
}

// Both sides are checked before they are multiplied, so the largest request is 32767 x 32767 x 4 =
// 4294705156 bytes. Null means error is set and the record was not touched; otherwise the bytes
// are undefined until the decoder writes them.
std::uint8_t* PrepareHostPixels(HostTexture& texture, long width, long height, std::string& error) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width < 1 || height < 1) {
    error = "the image is " + size;
    return nullptr;
  }
  if (width > kMaxSide || height > kMaxSide) {
    error =
        "the image is " + size + "; the host bitmap holds at most " + std::to_string(kMaxSide) + " a side";
    return nullptr;
  }
  try {
    texture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  } catch (const std::bad_alloc&) {
    error = "out of memory for " + size;
    return nullptr;
  }
  PointHostRecordAtPixels(texture, width, height);
  return texture.pixels.data();
}
