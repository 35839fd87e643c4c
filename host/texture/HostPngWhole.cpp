#include "host/texture/HostPngWhole.h"

#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/texture/HostImageDecoders.h"

namespace {

constexpr std::uint32_t kLargestSide = 32767;  // the host record's 16-bit sides
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;

std::uint32_t Big32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

struct FreeBytes {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A large file's block is brought in on several threads, as a texture's is.
using FileBytes = std::vector<std::uint8_t, HostPixelAllocator<std::uint8_t>>;

// The whole file; false when it cannot be measured, read or held.
bool ReadWhole(std::FILE* file, FileBytes& bytes) {
  struct stat status {};
  if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    return false;
  }
  try {
    bytes.resize(static_cast<std::size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return std::fseek(file, 0, SEEK_SET) == 0 &&
         std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

struct Header {
  std::uint32_t width = 0, height = 0;
  int bytesPerPixel = 0;  // 3 or 4
};

// Walks the chunks, checking every CRC, and gathers the IDAT data at the
// start of the block (each piece moves only over bytes already read).
// False for any file off the fast road.
bool GatherImageData(std::uint8_t* file, std::size_t size, Header& header, std::size_t& dataBytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || std::memcmp(file, kSignature, 8) != 0) return false;
  dataBytes = 0;
  bool seenHeader = false, seenPhys = false, inData = false;
  for (std::size_t at = 8; at < size;) {
    if (size - at < 12) return false;
    const std::uint32_t length = Big32(file + at);
    if (length > kLargestChunk || size - at - 12 < length) return false;
    const std::uint8_t* type = file + at + 4;
    const std::uint8_t* data = type + 4;
    if (libdeflate_crc32(0, type, length + 4) != Big32(data + length)) return false;
    const auto is = [&](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (!seenHeader) {
      if (!is("IHDR") || length != 13) return false;
      header.width = Big32(data);
      header.height = Big32(data + 4);
      const std::uint8_t depth = data[8], colour = data[9];
      if (header.width < 1 || header.width > kLargestSide || header.height < 1 ||
          header.height > kLargestSide || depth != 8 || (colour != 2 && colour != 6) || data[10] != 0 ||
          data[11] != 0 || data[12] != 0) {
        return false;
      }
      header.bytesPerPixel = colour == 6 ? 4 : 3;
      seenHeader = true;
    } else if (is("IDAT")) {
      std::memmove(file + dataBytes, data, length);
      dataBytes += length;
      inData = true;
    } else if (is("IEND")) {
      // The end of the file, right after the image data.
      return inData && length == 0 && at + 12 == size;
    } else if (is("pHYs")) {
      // Its fields are not used; one off the standard's form (a unit above
      // 1, a number above 2^31 - 1) is left to the streaming decoder.
      if (inData || seenPhys || length != 9 || Big32(data) > kLargestChunk ||
          Big32(data + 4) > kLargestChunk || data[8] > 1) {
        return false;
      }
      seenPhys = true;
    } else {
      return false;
    }
    at += std::size_t{length} + 12;
  }
  return false;  // no IEND
}

inline std::uint8_t Paeth(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;
  const int pb = a > c ? a - c : c - a;
  const int sum = a + b - 2 * c;
  const int pc = sum < 0 ? -sum : sum;
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter: in (the filter's bytes) into out, against the
// row above, prior (zeros above the first row).
template <int Bpp>
bool Unfilter(int filter, const std::uint8_t* in, const std::uint8_t* prior, std::size_t n,
              std::uint8_t* out) {
  switch (filter) {
    case 0:
      std::memcpy(out, in, n);
      return true;
    case 1:
      for (std::size_t i = 0; i < Bpp; ++i) out[i] = in[i];
      for (std::size_t i = Bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - Bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < Bpp; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (prior[i] >> 1));
      for (std::size_t i = Bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] + ((out[i - Bpp] + prior[i]) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < Bpp; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
      for (std::size_t i = Bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] + Paeth(out[i - Bpp], prior[i], prior[i - Bpp]));
      }
      return true;
    default:
      return false;
  }
}

template <int Bpp>
void ToHost(const std::uint8_t* row, std::size_t width, std::uint8_t* out) {
  for (std::size_t x = 0; x < width; ++x, row += Bpp, out += 4) {
    out[0] = Bpp == 4 ? row[3] : 255;
    out[1] = row[0];
    out[2] = row[1];
    out[3] = row[2];
  }
}

// The filtered rows lie at the end of pixels; each row is copied out before
// its host pixels are written, which never reach a later row's bytes.
template <int Bpp>
bool UnfilterAll(std::uint8_t* pixels, std::size_t filteredAt, const Header& h, std::uint8_t* rows) {
  const std::size_t n = std::size_t{h.width} * Bpp;
  std::uint8_t* line = rows;  // the filter byte and the row's bytes
  std::uint8_t* current = line + n + 1;
  std::uint8_t* prior = current + n;
  std::memset(prior, 0, n);
  for (std::size_t y = 0; y < h.height; ++y) {
    std::memcpy(line, pixels + filteredAt + y * (n + 1), n + 1);
    if (!Unfilter<Bpp>(line[0], line + 1, prior, n, current)) return false;
    ToHost<Bpp>(current, h.width, pixels + y * h.width * 4);
    std::swap(current, prior);
  }
  return true;
}

}  // namespace

bool gHostPngWholeRoad = true;

bool DecodeWholePngTexture(std::FILE* file, HostTexture& texture) {
  if (!gHostPngWholeRoad) return false;
  FileBytes bytes;
  const bool read = ReadWhole(file, bytes);
  std::rewind(file);
  Header header;
  std::size_t dataBytes = 0;
  if (!read || !GatherImageData(bytes.data(), bytes.size(), header, dataBytes)) return false;
  const std::size_t rowBytes = std::size_t{header.width} * header.bytesPerPixel;
  const std::size_t filteredBytes = (rowBytes + 1) * header.height;
  const std::size_t hostBytes = std::size_t{header.width} * header.height * 4;
  // Deflate makes at most 258 bytes of 2 bits (about 1032 a byte): a file
  // too small for its image is declined before any room is made for it.
  if (dataBytes < filteredBytes / 1032) return false;
  // libdeflate ignores the window size a zlib header names, which zlib may
  // hold a stream to: only streams naming the largest window take this road.
  if (dataBytes < 2 || bytes[0] != 0x78) return false;
  Bytes rows(static_cast<std::uint8_t*>(std::malloc(3 * rowBytes + 1)));
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
  if (!rows || !inflater) return false;
  try {
    texture.pixels.resize(std::max(hostBytes, filteredBytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::uint8_t* const pixels = texture.pixels.data();
  const std::size_t filteredAt = texture.pixels.size() - filteredBytes;
  std::size_t used = 0, made = 0;
  if (libdeflate_zlib_decompress_ex(inflater.get(), bytes.data(), dataBytes, pixels + filteredAt,
                                    filteredBytes, &used, &made) != LIBDEFLATE_SUCCESS ||
      used != dataBytes || made != filteredBytes) {
    return false;
  }
  FileBytes().swap(bytes);
  const bool done = header.bytesPerPixel == 4 ? UnfilterAll<4>(pixels, filteredAt, header, rows.get())
                                              : UnfilterAll<3>(pixels, filteredAt, header, rows.get());
  if (!done) return false;
  texture.pixels.resize(hostBytes);  // smaller: the block stays where it is
  PointHostRecordAtPixels(texture, header.width, header.height);
  return true;
}
