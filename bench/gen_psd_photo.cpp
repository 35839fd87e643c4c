// gen_psd_photo IN.ppm OUT.psd: the PNG export benchmark's source, the
// texture of gen_texture with an alpha plane of the same kind (a smooth
// vignette with fine noise), as a flat RGBA PSD written by the library.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchTexture.h"
#include "bitmap/BitMap.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_psd_photo IN.ppm OUT.psd\n");
    return 2;
  }
  int width = 0, height = 0;
  const std::vector<std::uint8_t> pixels = ReadPpmAsHostPixels(argv[1], width, height);
  if (pixels.empty()) {
    std::fprintf(stderr, "gen_psd_photo: cannot read %s\n", argv[1]);
    return 1;
  }
  ABitMap map;
  if (map.Allocate(width, height, 32) == nullptr) {
    std::fprintf(stderr, "gen_psd_photo: no memory for %d x %d\n", width, height);
    return 1;
  }
  std::uint32_t state = 88172645u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
      const double dx = (x - width / 2.0) / width, dy = (y - height / 2.0) / height;
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      const double alpha = 255 * (1 - 1.6 * (dx * dx + dy * dy)) + static_cast<int>(state % 7) - 3;
      map.pixels[i] = static_cast<std::uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
      for (int k = 1; k < 4; ++k) map.pixels[i + k] = pixels[i + k];
    }
  }
  const int saved = map.SavePSD(("!:" + std::string(argv[2])).c_str(), true, 0);
  map.Free();
  if (saved != 0) {
    std::fprintf(stderr, "gen_psd_photo: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
