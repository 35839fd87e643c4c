/*
 * Loads an image file into a host texture, choosing the decoder by the file's first bytes. The old
 * image is released before the path is even checked, so a failed load never leaves it behind. The
 * chosen decoder fills the pixels and the record, and when it refuses, whatever it had begun is
 * released too.
 */
#include "host/texture/HostTexture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/texture/HostImageDecoders.h"

namespace {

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
    {"8BPS", 4, DecodePSDTexture},
};

const ImageFormat* FormatOf(std::FILE* file) {
  unsigned char head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  // The decoder must find the file at its start, as the signature is part of what it reads.
  std::rewind(file);
  for (const ImageFormat& format : kFormats) {
    // The length test keeps a file shorter than the signature from matching.
    if (got >= format.magicBytes && std::memcmp(head, format.magic, format.magicBytes) == 0) return &format;
  }
  return nullptr;
}

}  // namespace

bool LoadHostTexture(const std::string& path, HostTexture& texture, std::string& error) {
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
  // Stands when no format matches; a decoder that refuses puts its own reason here.
  std::string reason = "not a PNG, JPEG, binary PPM/PGM or PSD file (those are read)";
  if (format != nullptr && format->decode(file.get(), texture, reason)) return true;
  ReleaseHostTexture(texture);
  error = "cannot read texture " + path + ": " + reason;
  return false;
}

void ReleaseHostTexture(HostTexture& texture) {
  texture.record = ABMap{};
  texture.store = AMem{};
  // Swapping with an empty vector gives the block back, where clear() would keep its capacity.
  decltype(texture.pixels)().swap(texture.pixels);
}
