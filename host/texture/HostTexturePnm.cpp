// Binary PPM (P6) and PGM (P5) textures: the header, then rows of samples of
// one byte (maxval up to 255) or two bytes, most significant first. Samples
// are scaled from 0 .. maxval to 0 .. 255 (rounded; a sample above maxval
// counts as maxval), so that a maxval of 255 reads unchanged.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/texture/HostImageDecoders.h"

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

}  // namespace

bool DecodePnmTexture(std::FILE* file, HostTexture& texture, std::string& error) {
  PnmHeader header;
  if (!ReadHeader(file, header, error)) return false;
  std::uint8_t* out = PrepareHostPixels(texture, header.width, header.height, error);
  if (out == nullptr) return false;
  const int bytesPerSample = header.maxval > 255 ? 2 : 1;
  const std::size_t pixelBytes = static_cast<std::size_t>(header.channels) * bytesPerSample;
  const std::size_t total = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
  const std::size_t piecePixels = kPieceBytes / pixelBytes;
  try {
    std::unique_ptr<SampleScale> scale;
    if (header.maxval != 255) scale = std::make_unique<SampleScale>(header.maxval);
    std::vector<std::uint8_t> piece(piecePixels * pixelBytes);
    for (std::size_t done = 0; done < total;) {
      const std::size_t count = std::min(piecePixels, total - done);
      if (std::fread(piece.data(), pixelBytes, count, file) != count) {
        error = "PNM: the file ends inside its pixels";
        return false;
      }
      SpreadPixels(piece.data(), count, header, bytesPerSample, scale.get(), out + done * 4);
      done += count;
    }
  } catch (const std::bad_alloc&) {
    error = "PNM: out of memory for the pixels";
    return false;
  }
  return true;
}
