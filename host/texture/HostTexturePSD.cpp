#include "host/texture/HostTexturePSD.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDCursor.h"
#include "host/HostLibraryMemory.h"
#include "host/texture/HostImageDecoders.h"

namespace {

// The header fields kvlhost explains a refusal with.
struct PSDHead {
  bool read = false;
  bool signature = false;
  unsigned version = 0, channels = 0, depth = 0;
  std::uint32_t rows = 0, columns = 0;
};

PSDHead ReadHead(const std::string& path) {
  PSDHead head;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return head;
  std::ifstream in(path, std::ios::binary);
  std::uint8_t bytes[26] = {};
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return head;
  PSDCursor header(bytes, sizeof bytes);
  head.read = true;
  head.signature = header.Expect4("8BPS");
  head.version = header.Get16();
  header.Skip(6);
  head.channels = header.Get16();
  head.rows = header.Get32();
  head.columns = header.Get32();
  head.depth = header.Get16();
  return head;
}

}  // namespace

bool HostTextureIsPSD(const std::string& path) {
  // Only a regular file is opened: opening a pipe would wait for a writer.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  char signature[4] = {};
  return in.read(signature, 4) && std::memcmp(signature, "8BPS", 4) == 0;
}

std::string PSDRefusalReason(const std::string& path) {
  const PSDHead h = ReadHead(path);
  if (!h.read) return "not a PSD file (too short or unreadable)";
  if (!h.signature) return "not a PSD file (no 8BPS signature)";
  if (h.version != 1) return "version " + std::to_string(h.version) + " (only version 1 files are read)";
  if (h.depth != 8) return "depth " + std::to_string(h.depth) + " (only 8-bit samples are read)";
  if (h.channels < 1 || h.channels > 56) return std::to_string(h.channels) + " channels (1 to 56 are read)";
  if (h.rows < 1 || h.rows > 30000 || h.columns < 1 || h.columns > 30000) {
    return std::to_string(h.columns) + " x " + std::to_string(h.rows) +
           " pixels (1 to 30000 a side are read)";
  }
  if (std::uint64_t{h.rows} * h.columns * 4 > 0x7FFFFFFF) return "an image too large for one 32-bit map";
  return "damaged: a section, layer record, row-count table or run reaches past the file or its channel";
}

bool LoadHostTexturePSD(const std::string& path, HostTexture& texture, std::string& error) {
  ReleaseHostTexture(texture);
  ABitMap map;
  HostClearAllocationFailure(nullptr);
  if (map.LoadPSD(path.c_str(), true, nullptr) != 0) {
    error = "cannot read texture " + path + ": " +
            (HostAllocationFailed(nullptr) ? std::string("out of memory") : PSDRefusalReason(path));
    return false;
  }
  const int width = map.width, height = map.height;
  if (width > 32767 || height > 32767) {
    map.FreeAndClear();
    error = "texture " + path + " is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; the host bitmap holds at most 32767 a side";
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(map.BufferBytes());
  try {
    texture.pixels.assign(map.pixels, map.pixels + bytes);
  } catch (const std::bad_alloc&) {
    map.FreeAndClear();
    error = "cannot read texture " + path + ": out of memory";
    return false;
  }
  map.FreeAndClear();
  // Without a fourth channel the reader leaves alpha 0; a texture without
  // alpha is opaque.
  if (ReadHead(path).channels < 4) {
    for (std::size_t i = 0; i < bytes; i += 4) texture.pixels[i] = 255;
  }
  PointHostRecordAtPixels(texture, width, height);
  return true;
}
