// ABitMap normal maps: channels 1-3 of a 32-bit pixel read as a vector in
// -1 .. 1, renormalised, optionally scaled by the cavity shade in channel 0.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/BitMap.h"
#include "bitmap/BitMapCpu.h"
#include "bitmap/BitMapPlane.h"
#include "geometry/Point3D.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

// (c - 128) / 128 in 16.16.
AVar Component(std::uint8_t c) { return AVar::FromRaw((std::int32_t{c} - 128) * 512); }

// -1 .. 1 in 16.16 back to 0 .. 255.
std::uint8_t ChannelOf(AVar v) {
  const std::int64_t shifted = std::clamp<std::int64_t>(std::int64_t{v.raw} + 65536, 0, 131071);
  return static_cast<std::uint8_t>(shifted >> 9);
}

// The unit vector of pixel p's channels 1-3, or false for a pixel whose
// channels 1-3 are all 0 (left alone).
bool UnitNormal(const std::uint8_t* p, APoint3D& n) {
  if (p[1] == 0 && p[2] == 0 && p[3] == 0) return false;
  n.x = Component(p[1]);
  n.y = Component(p[2]);
  n.z = Component(p[3]);
  n.FUnified();
  return true;
}

void WriteNormal(std::uint8_t* p, const APoint3D& n) {
  p[1] = ChannelOf(n.x);
  p[2] = ChannelOf(n.y);
  p[3] = ChannelOf(n.z);
}

#if defined(__SSE2__)
// Four pixels at a time, the arithmetic of APoint3D::FUnified carried out in
// the same single-precision steps, each correctly rounded, so the results
// are the same bit for bit: raw * (1 / 65536), the sum of squares from x on,
// 1 / sqrt, the product with each component, times 65536 truncated.
// (Pixels are little-endian words here: byte k of a lane is channel k.)
struct Normals4 {
  __m128i pixels;
  __m128i raw[3];  // the unit vectors' components, channels 1-3
  __m128i skip;    // lanes whose channels 1-3 are all 0
};

inline Normals4 UnitNormals4(const std::uint8_t* p) {
  Normals4 n;
  n.pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i byte = _mm_set1_epi32(0xFF);
  __m128 f[3];
  __m128i start[3];
  for (int k = 0; k < 3; ++k) {
    const __m128i c = _mm_and_si128(_mm_srli_epi32(n.pixels, 8 * (k + 1)), byte);
    start[k] = _mm_slli_epi32(_mm_sub_epi32(c, _mm_set1_epi32(128)), 9);
    f[k] = _mm_mul_ps(_mm_cvtepi32_ps(start[k]), _mm_set1_ps(1.0f / 65536.0f));
  }
  const __m128 squared =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(f[0], f[0]), _mm_mul_ps(f[1], f[1])), _mm_mul_ps(f[2], f[2]));
  const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(squared));
  // A zero vector stays as it is (and would give 0 * inf here).
  const __m128i zero = _mm_castps_si128(_mm_cmpeq_ps(squared, _mm_setzero_ps()));
  for (int k = 0; k < 3; ++k) {
    const __m128i unit = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(f[k], inverse), _mm_set1_ps(65536.0f)));
    n.raw[k] = _mm_or_si128(_mm_and_si128(zero, start[k]), _mm_andnot_si128(zero, unit));
  }
  n.skip = _mm_cmpeq_epi32(_mm_and_si128(n.pixels, _mm_set1_epi32(static_cast<int>(0xFFFFFF00u))),
                           _mm_setzero_si128());
  return n;
}

// clamp(v + 65536, 0, 131071) >> 9 in each lane.
inline __m128i Channels4(__m128i v) {
  __m128i s = _mm_add_epi32(v, _mm_set1_epi32(65536));
  s = _mm_andnot_si128(_mm_cmplt_epi32(s, _mm_setzero_si128()), s);
  const __m128i top = _mm_set1_epi32(131071);
  const __m128i over = _mm_cmpgt_epi32(s, top);
  s = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, s));
  return _mm_srli_epi32(s, 9);
}

// Normalize on four pixels: channel 0 kept, skipped lanes unchanged.
inline void Normalize4(std::uint8_t* p) {
  const Normals4 n = UnitNormals4(p);
  __m128i out = _mm_and_si128(n.pixels, _mm_set1_epi32(0xFF));
  for (int k = 0; k < 3; ++k) out = _mm_or_si128(out, _mm_slli_epi32(Channels4(n.raw[k]), 8 * (k + 1)));
  out = _mm_or_si128(_mm_and_si128(n.skip, n.pixels), _mm_andnot_si128(n.skip, out));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
}

// The unit vectors of four pixels into lanes[k][i], for scalar finishing.
inline void UnitNormals4(const std::uint8_t* p, std::int32_t (&lanes)[3][4]) {
  const Normals4 n = UnitNormals4(p);
  for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[k]), n.raw[k]);
}
constexpr int kGroup = 4;
#else
constexpr int kGroup = 1;
#endif

#if defined(KVL_PIXELS_AVX2)
// Normalize4 on eight pixels, for processors with AVX2; returns the pixels done.
template <int k>
KVL_TARGET_AVX2 inline __m256i UnitComponent8(__m256i pixels, __m256& f) {
  const __m256i c = _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * k), _mm256_set1_epi32(0xFF));
  const __m256i start = _mm256_slli_epi32(_mm256_sub_epi32(c, _mm256_set1_epi32(128)), 9);
  f = _mm256_mul_ps(_mm256_cvtepi32_ps(start), _mm256_set1_ps(1.0f / 65536.0f));
  return start;
}

template <int k>
KVL_TARGET_AVX2 inline __m256i Channel8(__m256 f, __m256 inverse, __m256i start, __m256i zero) {
  const __m256i unit =
      _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(f, inverse), _mm256_set1_ps(65536.0f)));
  const __m256i raw = _mm256_blendv_epi8(unit, start, zero);
  const __m256i shifted = _mm256_min_epi32(
      _mm256_max_epi32(_mm256_add_epi32(raw, _mm256_set1_epi32(65536)), _mm256_setzero_si256()),
      _mm256_set1_epi32(131071));
  return _mm256_slli_epi32(_mm256_srli_epi32(shifted, 9), 8 * k);
}

KVL_TARGET_AVX2 int NormalizeEights(std::uint8_t* p, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8, p += 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256 f1, f2, f3;
    const __m256i s1 = UnitComponent8<1>(pixels, f1);
    const __m256i s2 = UnitComponent8<2>(pixels, f2);
    const __m256i s3 = UnitComponent8<3>(pixels, f3);
    const __m256 squared =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(f1, f1), _mm256_mul_ps(f2, f2)), _mm256_mul_ps(f3, f3));
    const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(squared));
    const __m256i zero = _mm256_castps_si256(_mm256_cmp_ps(squared, _mm256_setzero_ps(), _CMP_EQ_OQ));
    __m256i out = _mm256_and_si256(pixels, _mm256_set1_epi32(0xFF));
    out = _mm256_or_si256(out, Channel8<1>(f1, inverse, s1, zero));
    out = _mm256_or_si256(out, Channel8<2>(f2, inverse, s2, zero));
    out = _mm256_or_si256(out, Channel8<3>(f3, inverse, s3, zero));
    const __m256i skip = _mm256_cmpeq_epi32(
        _mm256_and_si256(pixels, _mm256_set1_epi32(static_cast<int>(0xFFFFFF00u))), _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(out, pixels, skip));
  }
  return i;
}
#endif

// The cavity shade of one pixel from its unit vector.
void WriteShaded(std::uint8_t* p, APoint3D n) {
  const AVar shade = AVar::FromRaw((std::int32_t{p[0]} + 2) * 256);
  n.x = AVar_FixedMultiply(n.x, shade);
  n.y = AVar_FixedMultiply(n.y, shade);
  n.z = AVar_FixedMultiply(n.z, shade);
  WriteNormal(p, n);
}

void NormalizeOne(std::uint8_t* p) {
  APoint3D n;
  if (UnitNormal(p, n)) WriteNormal(p, n);
}

void ShadeOne(std::uint8_t* p) {
  APoint3D n;
  if (p[0] != 0 && UnitNormal(p, n)) WriteShaded(p, n);
}

// Over each row of a 32-bit map's stored pixels: wide(p, n), when given,
// does what it can and returns how many pixels it did; then group(p) takes
// groups of kGroup pixels and one(p) the rest.
template <class Group, class One, class Wide = int (*)(std::uint8_t*, int)>
void ForEachStoredPixel(ABitMap& map, Group group, One one, Wide wide = nullptr) {
  if (map.bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return;
  }
  const Plane plane = StoredPlane(map);
  const bool grouped = kGroup > 1 && HasSse2();
  for (int row = 0; row < plane.height; ++row) {
    std::uint8_t* p = plane.At(0, row);
    int i = wide != nullptr ? wide(p, plane.width) : 0;
    p += 4 * std::int64_t{i};
    if (grouped) {
      for (; i + kGroup <= plane.width; i += kGroup, p += std::int64_t{4} * kGroup) group(p);
    }
    for (; i < plane.width; ++i, p += 4) one(p);
  }
}

}  // namespace

void ABitMap::Normalize() {
#if defined(KVL_PIXELS_AVX2)
  if (HasAvx2()) {
    ForEachStoredPixel(*this, Normalize4, NormalizeOne, NormalizeEights);
    return;
  }
#endif
#if defined(__SSE2__)
  ForEachStoredPixel(*this, Normalize4, NormalizeOne);
#else
  ForEachStoredPixel(*this, NormalizeOne, NormalizeOne);
#endif
}

void ABitMap::NormalizeCavityShade() {
#if defined(__SSE2__)
  const auto group = [](std::uint8_t* p) {
    std::int32_t lanes[3][4];
    UnitNormals4(p, lanes);
    for (int i = 0; i < 4; ++i) {
      std::uint8_t* q = p + 4 * std::int64_t{i};
      if (q[0] == 0 || (q[1] == 0 && q[2] == 0 && q[3] == 0)) continue;
      APoint3D n;
      n.x = AVar::FromRaw(lanes[0][i]);
      n.y = AVar::FromRaw(lanes[1][i]);
      n.z = AVar::FromRaw(lanes[2][i]);
      WriteShaded(q, n);
    }
  };
  ForEachStoredPixel(*this, group, ShadeOne);
#else
  ForEachStoredPixel(*this, ShadeOne, ShadeOne);
#endif
}
