// gen_texture SIDE OUT.ppm: the benchmark's texture, a SIDE x SIDE binary PPM.
#include <cstdio>
#include <cstdlib>

#include "bench/BenchTexture.h"

int main(int argc, char** argv) {
  const int side = argc == 3 ? std::atoi(argv[1]) : 0;
  if (side < 4 || side > 32767) {
    std::fprintf(stderr, "usage: gen_texture SIDE (4..32767) OUT.ppm\n");
    return 2;
  }
  if (!WriteTexturePpm(argv[2], side)) {
    std::fprintf(stderr, "gen_texture: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
