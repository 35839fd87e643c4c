/*
 * Decodes an image file into the 32-bit pixels and bitmap record of a host texture. PSD files go
 * to their own loader; for the others the size is checked from the header, then the image is
 * decoded, its bytes reordered and the record wired to the store and the store to the pixels. The
 * old texture is released first, so a failure on this path leaves an empty record.
 */
#include "host/HostTexture.h"
#include "host/HostTexturePSD.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

// stb_image decodes the files for kvlhost only; the library never sees it.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNM
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace {

// 32767, the most the record's 16-bit width and height can hold.
constexpr int kMaxSide = std::numeric_limits<std::int16_t>::max();

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// stb gives R, G, B, A a pixel; the host keeps A, R, G, B.
void StoreAsHostPixels(const stbi_uc* rgba, std::size_t count, std::vector<std::uint8_t>& out) {
  out.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const stbi_uc* s = rgba + 4 * i;
    std::uint8_t* d = out.data() + 4 * i;
    // A pixel 10, 20, 30 with alpha 255 is stored as 255, 10, 20, 30.
    d[0] = s[3];
    d[1] = s[0];
    d[2] = s[1];
    d[3] = s[2];
  }
}

}  // namespace

bool LoadHostTexture(const std::string& path, HostTexture& texture, std::string& error) {
  if (HostTextureIsPSD(path)) return LoadHostTexturePSD(path, texture, error);
  ReleaseHostTexture(texture);
  std::error_code ec;
  // Checked before opening, because fopen can succeed on a directory and can block on a pipe.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "texture " + path + " is not a readable file";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open texture " + path;
    return false;
  }
  int width = 0, height = 0, channels = 0;
  // Reads only the header and puts the file position back, so that an oversized image is refused
  // before its pixels are decoded and the load below starts at the beginning.
  if (!stbi_info_from_file(file, &width, &height, &channels)) {
    std::fclose(file);
    error = "cannot read texture " + path + ": " + stbi_failure_reason() +
            " (PNG, JPEG and binary PPM/PGM are read)";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide) {
    std::fclose(file);
    error = "texture " + path + " is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; the host bitmap holds at most " + std::to_string(kMaxSide) + " a side";
    return false;
  }
  // The final 4 asks for four channels whatever the file has; channels receives the file's own
  // number.
  std::unique_ptr<stbi_uc, StbFree> rgba(stbi_load_from_file(file, &width, &height, &channels, 4));
  std::fclose(file);
  if (!rgba) {
    error = "cannot read texture " + path + ": " + stbi_failure_reason();
    return false;
  }
  StoreAsHostPixels(rgba.get(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                    texture.pixels);

  // Taken only after the pixels have their final size, since resizing can move them.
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
  return true;
}

void ReleaseHostTexture(HostTexture& texture) {
  texture.record = ABMap{};
  texture.store = AMem{};
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(texture.pixels);
}
