// PNG output of kvlhost: every PNG it writes (psd-export, previews) goes
// through this one encoder.
//
// The rows are cut into bands that are filtered and deflated on several
// threads; each band but the last ends on a byte boundary with an empty
// stored block, so the bands' deflate data joined in order is one stream,
// and their Adler-32 sums combine into the stream's. Every allocation that
// fails ends the write with "out of memory" and nothing at the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PngWriteOptions {
  // The source pixels are 4 bytes each, alpha, red, green, blue (the host's
  // order); channels then says whether the PNG keeps the alpha. Otherwise
  // the source is in the PNG's own order, channels bytes a pixel.
  bool alphaFirst = false;
  // Threads for the bands, the calling one included; 0: one for every CPU
  // this process may use.
  unsigned threads = 0;
  // Rows a band; 0: chosen from the row's size. A small image is one band.
  std::size_t bandRows = 0;
};

// Writes height rows of width 8-bit pixels, channels 3 (RGB) or 4 (RGBA),
// row r starting at pixels + r * stride, as a PNG file at path. The file
// appears at path only once it is whole; a failure leaves path as it was.
// Returns an empty text on success, else the reason ("out of memory", ...).
std::string WritePngFile(const std::string& path, const std::uint8_t* pixels, int width, int height,
                         int channels, std::ptrdiff_t stride);
std::string WritePngFile(const std::string& path, const std::uint8_t* pixels, int width, int height,
                         int channels, std::ptrdiff_t stride, const PngWriteOptions& options);
