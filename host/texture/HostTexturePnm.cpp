// Binary PPM (P6) and PGM (P5) textures: the header, then rows of samples of
// one byte (maxval up to 255) or two bytes, most significant first. Samples
// are scaled from 0 .. maxval to 0 .. 255 (rounded; a sample above maxval
// counts as maxval), so that a maxval of 255 reads unchanged.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "host/texture/HostImageDecoders.h"
#include "system/SysCpuCount.h"

namespace {

// The raster is read in pieces of about this size and spread into the
// texture while it is in the cache.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr long kLargestMaxval = 65535;

struct PnmHeader {
  int channels = 0;  // 3 for P6, 1 for P5
  long width = 0, height = 0, maxval = 0;
};

// Blanks and comments (from # to the end of the line) before a header field.
void SkipBlanks(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(file);
      continue;
    }
    if (!std::isspace(c)) {
      std::ungetc(c, file);
      return;
    }
  }
}

// A decimal field of at most 9 digits (more than any side or maxval needs);
// the character after it stays unread.
bool ReadField(std::FILE* file, long& value) {
  SkipBlanks(file);
  value = 0;
  int digits = 0;
  int c = std::fgetc(file);
  for (; c != EOF && std::isdigit(c); c = std::fgetc(file)) {
    if (++digits > 9) return false;
    value = value * 10 + (c - '0');
  }
  if (c != EOF) std::ungetc(c, file);
  return digits > 0;
}

bool ReadHeader(std::FILE* file, PnmHeader& header, std::string& error) {
  char magic[2] = {};
  if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || (magic[1] != '6' && magic[1] != '5')) {
    error = "PNM: not a binary PPM or PGM file";
    return false;
  }
  header.channels = magic[1] == '6' ? 3 : 1;
  if (!ReadField(file, header.width) || !ReadField(file, header.height) || !ReadField(file, header.maxval)) {
    error = "PNM: the header's width, height and maxval are not all numbers";
    return false;
  }
  // Exactly one blank ends the header; the raster's first byte may be a blank.
  if (!std::isspace(std::fgetc(file))) {
    error = "PNM: no blank after the header";
    return false;
  }
  if (header.maxval < 1 || header.maxval > kLargestMaxval) {
    error = "PNM: maxval " + std::to_string(header.maxval) + " is not 1 to 65535";
    return false;
  }
  return true;
}

// Sample values 0 .. maxval to bytes, computed once.
struct SampleScale {
  std::vector<std::uint8_t> table;
  explicit SampleScale(long maxval) : table(static_cast<std::size_t>(kLargestMaxval) + 1) {
    for (long v = 0; v <= kLargestMaxval; ++v) {
      const long held = v < maxval ? v : maxval;
      table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((held * 255 + maxval / 2) / maxval);
    }
  }
};

// count pixels of samples (bytesPerSample 1 or 2) into A, R, G, B.
void SpreadPixels(const std::uint8_t* in, std::size_t count, const PnmHeader& header, int bytesPerSample,
                  const SampleScale* scale, std::uint8_t* out) {
  if (header.channels == 3 && bytesPerSample == 1 && scale == nullptr) {
    for (std::size_t i = 0; i < count; ++i, in += 3, out += 4) {
      out[0] = 255;
      out[1] = in[0];
      out[2] = in[1];
      out[3] = in[2];
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i, out += 4) {
    std::uint8_t rgb[3];
    for (int c = 0; c < header.channels; ++c, in += bytesPerSample) {
      const unsigned v = bytesPerSample == 1 ? in[0] : (unsigned{in[0]} << 8) | in[1];
      rgb[c] = scale != nullptr ? scale->table[v] : static_cast<std::uint8_t>(v);
    }
    if (header.channels == 1) rgb[1] = rgb[2] = rgb[0];
    out[0] = 255;
    std::memcpy(out + 1, rgb, 3);
  }
}

// A share of the raster: pixels [first, last), read by position in pieces
// and spread into the texture.
struct RasterPart {
  std::size_t first = 0, last = 0;
  std::vector<std::uint8_t> piece;
  bool complete = false;
};

struct RasterRead {
  int descriptor;
  off_t rasterAt;
  const PnmHeader& header;
  int bytesPerSample;
  std::size_t pixelBytes;
  const SampleScale* scale;
  std::uint8_t* out;
};

void ReadPart(const RasterRead& read, RasterPart& part) {
  const std::size_t piecePixels = part.piece.size() / read.pixelBytes;
  for (std::size_t done = part.first; done < part.last;) {
    const std::size_t count = std::min(piecePixels, part.last - done);
    const std::size_t bytes = count * read.pixelBytes;
    std::size_t got = 0;
    while (got < bytes) {
      const ssize_t n = ::pread(read.descriptor, part.piece.data() + got, bytes - got,
                                read.rasterAt + static_cast<off_t>(done * read.pixelBytes + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
    SpreadPixels(part.piece.data(), count, read.header, read.bytesPerSample, read.scale, read.out + done * 4);
    done += count;
  }
  part.complete = true;
}

// Parts worth a thread each: one for every 16 MiB of raster, at most eight
// and no more than the CPUs the process may use.
std::size_t PartCount(std::size_t rasterBytes) {
  const std::size_t byWork = rasterBytes / (std::size_t{16} << 20) + 1;
  if (byWork <= 1) return 1;
  return std::min<std::size_t>({byWork, 8, static_cast<std::size_t>(Sys_UsableCpuCount())});
}

}  // namespace

// The raster is read by position in parts on several threads (each its own
// pieces); a part whose thread cannot start is read on the calling thread.
bool DecodePnmTexture(std::FILE* file, HostTexture& texture, std::string& error) {
  PnmHeader header;
  if (!ReadHeader(file, header, error)) return false;
  const long rasterAt = std::ftell(file);
  if (rasterAt < 0) {
    error = "PNM: cannot find the pixels in the file";
    return false;
  }
  std::uint8_t* out = PrepareHostPixels(texture, header.width, header.height, error);
  if (out == nullptr) return false;
  const int bytesPerSample = header.maxval > 255 ? 2 : 1;
  const std::size_t pixelBytes = static_cast<std::size_t>(header.channels) * bytesPerSample;
  const std::size_t total = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
  const std::size_t piecePixels = kPieceBytes / pixelBytes;
  try {
    std::unique_ptr<SampleScale> scale;
    if (header.maxval != 255) scale = std::make_unique<SampleScale>(header.maxval);
    const std::size_t parts = PartCount(total * pixelBytes);
    std::vector<RasterPart> share(parts);
    for (std::size_t p = 0; p < parts; ++p) {
      share[p].first = total * p / parts;
      share[p].last = total * (p + 1) / parts;
      share[p].piece.resize(std::min(piecePixels, share[p].last - share[p].first + 1) * pixelBytes);
    }
    const RasterRead read{
        ::fileno(file), static_cast<off_t>(rasterAt), header, bytesPerSample, pixelBytes, scale.get(), out};
    std::vector<std::thread> helpers;
    helpers.reserve(parts);
    std::size_t started = 1;
    for (; started < parts; ++started) {
      try {
        helpers.emplace_back(ReadPart, std::cref(read), std::ref(share[started]));
      } catch (const std::system_error&) {
        break;
      }
    }
    ReadPart(read, share[0]);
    for (std::size_t p = started; p < parts; ++p) ReadPart(read, share[p]);
    for (std::thread& helper : helpers) helper.join();
    for (const RasterPart& part : share) {
      if (!part.complete) {
        error = "PNM: the file ends inside its pixels";
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    error = "PNM: out of memory for the pixels";
    return false;
  }
  return true;
}
