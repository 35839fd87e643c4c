// PNG output of kvlhost: every PNG it writes (psd-export, previews) goes
// through this one encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes height rows of width 8-bit pixels, channels 3 (RGB) or 4 (RGBA),
// row r starting at pixels + r * stride, as a PNG file at path. The file
// appears at path only once it is whole; a failure leaves path as it was.
// Returns an empty text on success, else the reason ("out of memory", ...).
std::string WritePngFile(const std::string& path, const std::uint8_t* pixels, int width, int height,
                         int channels, std::ptrdiff_t stride);
