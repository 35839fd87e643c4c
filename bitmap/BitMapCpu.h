// Which vector instructions the pixel loops may use on this processor.
// Every loop keeps a portable form. x86-64 machines take 4-pixel SSE2 groups
// (part of every such processor), and those with AVX2 8-pixel paths compiled
// for it alone and chosen at run time. KVL_DISABLE_SIMD=1 in the environment
// sends every pixel operation and lookup down the portable form, the one a
// processor without these instructions runs, so that it can be tested and
// measured on any machine.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVL_PIXELS_AVX2 1
#include <immintrin.h>
#define KVL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace kvlpixels {

// True when the value of KVL_DISABLE_SIMD (null when unset) turns the
// vector paths off: any value but an empty one and "0".
bool SimdDisabledBy(const char* value);

// False when KVL_DISABLE_SIMD turned the vector paths off. The environment
// is read once, at the first call; later changes do not switch paths.
bool VectorPathsAllowed();

#if defined(__SSE2__)
inline bool HasSse2() {
  static const bool has = VectorPathsAllowed();
  return has;
}
#else
inline bool HasSse2() { return false; }
#endif

#if defined(KVL_PIXELS_AVX2)
inline bool HasAvx2() {
  static const bool has = VectorPathsAllowed() && __builtin_cpu_supports("avx2");
  return has;
}
#else
inline bool HasAvx2() { return false; }
#endif

// The widest path the pixel loops take here: "avx2", "sse2" or "portable".
inline const char* PixelPathName() {
  if (HasAvx2()) return "avx2";
  return HasSse2() ? "sse2" : "portable";
}

}  // namespace kvlpixels
