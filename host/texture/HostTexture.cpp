#include "host/texture/HostTexture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>

#include "host/texture/HostImageDecoders.h"
#include "host/texture/HostTexturePSD.h"

namespace {

constexpr long kMaxSide = std::numeric_limits<std::int16_t>::max();

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A format is known by its first bytes, whatever the file's name.
struct ImageFormat {
  const char* magic;
  std::size_t magicBytes;
  bool (*decode)(std::FILE*, HostTexture&, std::string&);
};

constexpr ImageFormat kFormats[] = {
    {"\x89PNG\r\n\x1a\n", 8, DecodePngTexture},
    {"\xFF\xD8\xFF", 3, DecodeJpegTexture},
    {"P6", 2, DecodePnmTexture},
    {"P5", 2, DecodePnmTexture},
};

const ImageFormat* FormatOf(std::FILE* file) {
  unsigned char head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  for (const ImageFormat& format : kFormats) {
    if (got >= format.magicBytes && std::memcmp(head, format.magic, format.magicBytes) == 0) return &format;
  }
  return nullptr;
}

}  // namespace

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

bool LoadHostTexture(const std::string& path, HostTexture& texture, std::string& error) {
  if (HostTextureIsPSD(path)) return LoadHostTexturePSD(path, texture, error);
  ReleaseHostTexture(texture);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "texture " + path + " is not a readable file";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open texture " + path;
    return false;
  }
  const ImageFormat* format = FormatOf(file.get());
  std::string reason = "not a PNG, JPEG or binary PPM/PGM file (PNG, JPEG and binary PPM/PGM are read)";
  if (format != nullptr && format->decode(file.get(), texture, reason)) return true;
  ReleaseHostTexture(texture);
  error = "cannot read texture " + path + ": " + reason;
  return false;
}

void ReleaseHostTexture(HostTexture& texture) {
  texture.record = ABMap{};
  texture.store = AMem{};
  decltype(texture.pixels)().swap(texture.pixels);
}
