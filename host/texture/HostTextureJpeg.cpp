// JPEG textures through libjpeg-turbo, decoded straight into the host's
// A, R, G, B byte order. The decoder's warnings (a truncated or damaged
// stream it would fill with grey) refuse the file like its errors.
#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "host/texture/HostImageDecoders.h"

namespace {

// JPEG files stay far below this for any image the host bitmap can hold.
constexpr long kLargestFile = long{1} << 30;

struct HandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};

bool ReadWholeFile(std::FILE* file, std::vector<unsigned char>& bytes, std::string& error) {
  const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  std::rewind(file);
  if (size <= 0 || size > kLargestFile) {
    error = "JPEG: the file is too large or cannot be measured";
    return false;
  }
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    error = "JPEG: out of memory for the file";
    return false;
  }
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    error = "JPEG: the file cannot be read";
    return false;
  }
  return true;
}

}  // namespace

bool DecodeJpegTexture(std::FILE* file, HostTexture& texture, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(file, bytes, error)) return false;
  std::unique_ptr<void, HandleFree> decoder(tjInitDecompress());
  if (!decoder) {
    error = "JPEG: out of memory for the decoder";
    return false;
  }
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  if (tjDecompressHeader3(decoder.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colourSpace) != 0) {
    error = std::string("JPEG: ") + tjGetErrorStr2(decoder.get());
    return false;
  }
  std::uint8_t* pixels = PrepareHostPixels(texture, width, height, error);
  if (pixels == nullptr) return false;
  if (tjDecompress2(decoder.get(), bytes.data(), bytes.size(), pixels, width, 0, height, TJPF_ARGB,
                    TJFLAG_STOPONWARNING) != 0) {
    error = std::string("JPEG: ") + tjGetErrorStr2(decoder.get());
    return false;
  }
  return true;
}
