// Which wide vector instructions the pixel loops may use on this processor.
// The loops keep a portable form; x86 machines with AVX2 take 8-pixel paths
// compiled for it alone and chosen at run time.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVL_PIXELS_AVX2 1
#include <immintrin.h>
#define KVL_TARGET_AVX2 __attribute__((target("avx2")))

namespace kvlpixels {
inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
}  // namespace kvlpixels
#endif
