// Layered files written with SavePSDMultiLayered for the readers that open
// them whole (OpenImageIO, Krita): every layer's pixels, the transparency the
// mask gives, and the composite a reader that blends the layers itself shows.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "support/OwnedMap.h"
#include "support/TestFiles.h"

namespace interop {

using PixelBytes = std::vector<std::uint8_t>;

struct LayeredShape {
  int layers = 1;
  bool masked = false;
  int width = 1, height = 1;
};

inline bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

struct LayeredSample {
  int layers = 1;
  bool masked = false;
  int width = 1, height = 1;
  static constexpr long kThreshold = 120;

  explicit LayeredSample(const LayeredShape& shape)
      : layers(shape.layers), masked(shape.masked), width(shape.width), height(shape.height) {}

  std::string path;
  std::vector<std::unique_ptr<kvltest::OwnedMap>> maps;  // the layers
  std::unique_ptr<kvltest::OwnedMap> merged, mask;

  std::string Label() const {
    return std::to_string(layers) + (masked ? " masked" : " shading") + " layers of " +
           std::to_string(width) + "x" + std::to_string(height);
  }

  static std::unique_ptr<kvltest::OwnedMap> Pattern(int width, int height, int seed) {
    return std::make_unique<kvltest::OwnedMap>(width, height, [seed](int i) {
      return (std::uint32_t(i * 53 + seed * 7) & 0xFF) << 24 |
             (std::uint32_t(i * 3 + seed * 40 + 1) & 0xFF) << 16 |
             (std::uint32_t(i * 5 + seed * 11 + 2) & 0xFF) << 8 |
             (std::uint32_t(i * 17 + seed * 90 + 3) & 0xFF);
    });
  }

  // Writes the file into dir; false when SavePSDMultiLayered refuses.
  bool Write(const kvltest::TempFolder& dir) {
    path = dir.File(std::to_string(layers) + (masked ? "-masked-" : "-shading-") + std::to_string(width) +
                    "x" + std::to_string(height) + ".psd");
    std::vector<ABitMap*> layerMaps;
    for (int i = 0; i < layers; ++i) {
      maps.push_back(Pattern(width, height, i));
      layerMaps.push_back(&maps.back()->map);
    }
    merged = Pattern(width, height, 20);
    mask = Pattern(width, height, 30);
    // Mask values both sides of the threshold, negative ones included.
    for (int p = 0; p < width * height; ++p) {
      StorePixel32(mask->map.pixels + 4 * std::int64_t{p},
                   p % 3 == 0 ? 0xFFFFFF00u + p : static_cast<std::uint32_t>(p * 37 % 256));
    }
    return SavePSDMultiLayered(("!:" + path).c_str(), layerMaps.data(), layers, &merged->map,
                               masked ? &mask->map : nullptr, kThreshold) == 0;
  }

  std::size_t Pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }

  // The transparency of every further layer.
  PixelBytes Alpha() const {
    PixelBytes alpha;
    for (std::size_t p = 0; p < Pixels(); ++p) {
      const auto value = static_cast<std::int32_t>(LoadPixel32(mask->map.pixels + 4 * p));
      alpha.push_back(!masked || value < kThreshold ? 255 : 0);
    }
    return alpha;
  }

  // Layer i (or the merged image, i = -1) interleaved: RGB, or RGBA for the
  // further layers.
  PixelBytes Interleaved(int i) const {
    const ABitMap& m = i < 0 ? merged->map : maps[static_cast<std::size_t>(i)]->map;
    const PixelBytes alpha = Alpha();
    PixelBytes out;
    for (std::size_t p = 0; p < Pixels(); ++p) {
      for (int k = 1; k <= 3; ++k) out.push_back(m.pixels[4 * p + k]);
      if (i > 0) out.push_back(alpha[p]);
    }
    return out;
  }

  // The layers blended bottom to top in 8-bit arithmetic with rounded
  // products: a masked layer replaces what is below where it is opaque; a
  // shading layer (opaque everywhere) is hard light: below half, 2 x layer x
  // below; above it, the screen of 2 x layer - 255 with what is below.
  // Interleaved RGBA, all opaque.
  PixelBytes Composite() const {
    auto mul = [](unsigned a, unsigned b) {
      const unsigned t = a * b + 0x80;
      return ((t >> 8) + t) >> 8;
    };
    PixelBytes out = Interleaved(0), rgba;
    const PixelBytes alpha = Alpha();
    for (int i = 1; i < layers; ++i) {
      const ABitMap& m = maps[static_cast<std::size_t>(i)]->map;
      for (std::size_t p = 0; p < Pixels(); ++p) {
        for (int k = 0; k < 3; ++k) {
          const unsigned top = m.pixels[4 * p + 1 + k], below = out[3 * p + k];
          unsigned shown = below;
          if (masked) {
            shown = alpha[p] == 255 ? top : below;
          } else if (top > 127) {
            const unsigned a = 2 * top - 255;
            shown = a + below - mul(a, below);
          } else {
            shown = mul(2 * top, below);
          }
          out[3 * p + k] = static_cast<std::uint8_t>(shown);
        }
      }
    }
    for (std::size_t p = 0; p < Pixels(); ++p)
      rgba.insert(rgba.end(), {out[3 * p], out[3 * p + 1], out[3 * p + 2], 255});
    return rgba;
  }
};

}  // namespace interop
