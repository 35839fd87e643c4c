// ABitMap sampling between pixel centres at 16.16 coordinates: clamped and
// wrapping bilinear lookups of height values, a 3 x 3 smoothed form, and
// vectors decoded from 32- and 64-bit colour maps.
#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapCpu.h"
#include "bitmap/BitMapPlane.h"
#include "bitmap/Pixel32.h"
#include "geometry/Point3D.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

// f x d for a 16-bit fraction f: the 64-bit product shifted right by 16
// with the sign (toward minus infinity).
inline std::int64_t Times(std::int64_t f, std::int64_t d) { return (f * d) >> 16; }

// The bilinear step on four samples with fractions fx, fy.
inline std::int64_t Bilinear(std::int64_t tl, std::int64_t tr, std::int64_t bl, std::int64_t br,
                             std::int64_t fx, std::int64_t fy) {
  const std::int64_t left = tl + Times(fy, bl - tl);
  const std::int64_t right = tr + Times(fy, br - tr);
  return left + Times(fx, right - left);
}

// The bilinear step of 8-bit samples in units of 1/256 of a sample.
inline std::int64_t Bilinear8(std::int64_t tl, std::int64_t tr, std::int64_t bl, std::int64_t br,
                              std::int64_t fx, std::int64_t fy) {
  const std::int64_t left = 256 * tl + (((bl - tl) * fy) >> 8);
  const std::int64_t right = 256 * tr + (((br - tr) * fy) >> 8);
  return left + Times(fx, right - left);
}

// Coordinates are the low 32 bits of the argument, as the 16.16 type holds.
inline std::int64_t Coordinate(long v) { return static_cast<std::int32_t>(v); }

// An integer part wrapped into 0 .. n - 1.
inline int Wrap(std::int64_t i, int n) {
  if (i >= 0 && i < n) return static_cast<int>(i);
  if (i < 0 && i >= -n) return static_cast<int>(i + n);  // one period out, the common case
  const std::int64_t m = i % n;
  return static_cast<int>(m < 0 ? m + n : m);
}

// The cell of a wrapping lookup: columns x0, x1 = the next one (the first
// after the last), rows likewise, and the fractions.
struct Cell {
  int x0, x1, y0, y1;
  std::int64_t fx, fy;
};

inline Cell WrapCell(std::int64_t x, std::int64_t y, int w, int h) {
  Cell c;
  c.x0 = Wrap(x >> 16, w);
  c.y0 = Wrap(y >> 16, h);
  c.x1 = c.x0 + 1 > w - 1 ? 0 : c.x0 + 1;
  c.y1 = c.y0 + 1 > h - 1 ? 0 : c.y0 + 1;
  c.fx = x & 0xFFFF;
  c.fy = y & 0xFFFF;
  return c;
}

// The area of a sampling lookup when the map has the depth it needs.
inline Plane SamplePlane(const ABitMap& map, int bitsPerPixel) {
  if (map.bitsPerPixel != bitsPerPixel) return Plane{};
  return UncroppedPlane(map);
}

// Readers of one sample of a plane at (column, row).
struct Sample8 {
  static std::int64_t Read(const std::uint8_t* at) { return *at; }
  static std::int64_t At(const Plane& p, int x, int y) { return Read(p.At(x, y)); }
};
struct Sample16 {
  static std::int64_t Read(const std::uint8_t* at) {
    std::uint16_t s;
    std::memcpy(&s, at, 2);
    return s;
  }
  static std::int64_t At(const Plane& p, int x, int y) { return Read(p.At(x, y)); }
};

template <class Sample>
std::int64_t WrapLookup(const Plane& p, std::int64_t x, std::int64_t y, bool eightBit) {
  const Cell c = WrapCell(x, y, p.width, p.height);
  const std::int64_t tl = Sample::At(p, c.x0, c.y0), tr = Sample::At(p, c.x1, c.y0);
  const std::int64_t bl = Sample::At(p, c.x0, c.y1), br = Sample::At(p, c.x1, c.y1);
  return eightBit ? Bilinear8(tl, tr, bl, br, c.fx, c.fy) : Bilinear(tl, tr, bl, br, c.fx, c.fy);
}

// Four consecutive wrapped indices from i - 1 on, for any i and n >= 1.
inline void FourFrom(std::int64_t i, int n, int (&out)[4]) {
  for (int k = 0; k < 4; ++k) out[k] = Wrap(i - 1 + k, n);
}

// The 3 x 3 weighted sum of the nine cells of a 4 x 4 block of samples
// s[row][column] with the fractions fx, fy. Each column step (the left or
// right side of a cell) is shared by the two cells beside it, and every cell
// is the single-point form's value exactly. The steps are written as the
// weighted mean (a (65536 - f) + b f) >> k, equal to a + ((b - a) f >> k)
// but free of the signed difference, so they run in 32 bits: the weights
// sum to 65536 and the samples are at most 16 bits wide.
template <bool eightBit>
inline std::int64_t NineCells(const std::uint32_t (&s)[4][4], std::uint32_t fx, std::uint32_t fy) {
  constexpr int kShift = eightBit ? 8 : 16;  // 8-bit sides are in 1/256 of a sample
  const std::uint32_t gy = 65536 - fy, gx = 65536 - fx;
  std::uint32_t side[3][4];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) side[j][i] = (s[j][i] * gy + s[j + 1][i] * fy) >> kShift;
  }
  std::uint32_t cell[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) cell[j][i] = (side[j][i] * gx + side[j][i + 1] * fx) >> 16;
  }
  const std::uint32_t sum = 4 * cell[1][1] + 2 * (cell[0][1] + cell[2][1] + cell[1][0] + cell[1][2]) +
                            (cell[0][0] + cell[0][2] + cell[2][0] + cell[2][2]);
  return sum >> 4;
}

// The neighbour indices i - 1, i + 1, i + 2 of a wrapped index i of a map
// at least 2 across, each wrapped by one conditional step (no division).
inline void Neighbours(int i, int n, int (&out)[4]) {
  out[0] = i == 0 ? n - 1 : i - 1;
  out[1] = i;
  out[2] = i + 1 >= n ? i + 1 - n : i + 1;
  out[3] = i + 2 >= n ? i + 2 - n : i + 2;
}

// Whether an integer part lies in the period the wrap takes in one step.
inline bool OnePeriodOut(std::int64_t i, int n) { return i >= -n && i < n; }

// Four samples of one row of the block, packed with the first column in the
// lowest bits: 8-bit samples in a 32-bit word, 16-bit ones in a 64-bit word.
template <int kBits>
using PackedRow = std::conditional_t<kBits == 8, std::uint32_t, std::uint64_t>;

template <int kBits>
inline std::uint32_t ReadSample(const std::uint8_t* at) {
  if constexpr (kBits == 8) {
    return *at;
  } else {
    std::uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
}

template <int kBits>
inline PackedRow<kBits> GatherRow(const std::uint8_t* row, const int (&cols)[4]) {
  PackedRow<kBits> r = 0;
  for (int i = 0; i < 4; ++i) {
    r |= PackedRow<kBits>{ReadSample<kBits>(row + std::int64_t{cols[i]} * (kBits / 8))} << (kBits * i);
  }
  return r;
}

// Four neighbouring samples from `at` on: one load where memory order is the
// packed order.
template <int kBits>
inline PackedRow<kBits> ContiguousRow(const std::uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    PackedRow<kBits> r;
    std::memcpy(&r, at, sizeof r);
    return r;
  } else {
    static constexpr int kNext[4] = {0, 1, 2, 3};
    return GatherRow<kBits>(at, kNext);
  }
}

template <int kBits>
inline void Unpack(const PackedRow<kBits> (&rows)[4], std::uint32_t (&s)[4][4]) {
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i)
      s[j][i] = static_cast<std::uint32_t>((rows[j] >> (kBits * i)) & ((1u << kBits) - 1));
  }
}

#ifdef KVL_PIXELS_AVX2
// NineCells on eight 32-bit lanes. The side steps of rows (0, 1) and (1, 2)
// fill one vector, those of rows (2, 3) the low half of another; each 128-bit
// half holds the four columns of one row, so the right neighbour of every
// side is one lane up within its half. The weights 1 2 1 / 2 4 2 / 1 2 1 are
// shifts, and a shift by 32 drops the lanes that are not cells.
template <int kSideShift>
KVL_TARGET_AVX2 inline std::uint32_t NineCellsAvx2(__m256i top1, __m256i bottom1, __m256i top2,
                                                   __m256i bottom2, std::uint32_t fx, std::uint32_t fy) {
  const __m256i vfy = _mm256_set1_epi32(static_cast<int>(fy));
  const __m256i vgy = _mm256_set1_epi32(static_cast<int>(65536 - fy));
  const __m256i vfx = _mm256_set1_epi32(static_cast<int>(fx));
  const __m256i vgx = _mm256_set1_epi32(static_cast<int>(65536 - fx));
  const auto sides = [&](__m256i top, __m256i bottom) KVL_TARGET_AVX2 {
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, vgy), _mm256_mullo_epi32(bottom, vfy)),
                             kSideShift);
  };
  const auto cells = [&](__m256i side) KVL_TARGET_AVX2 {
    const __m256i right = _mm256_srli_si256(side, 4);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(side, vgx), _mm256_mullo_epi32(right, vfx)),
                             16);
  };
  const __m256i weights1 = _mm256_setr_epi32(0, 1, 0, 32, 1, 2, 1, 32);
  const __m256i weights2 = _mm256_setr_epi32(0, 1, 0, 32, 32, 32, 32, 32);
  const __m256i sum8 = _mm256_add_epi32(_mm256_sllv_epi32(cells(sides(top1, bottom1)), weights1),
                                        _mm256_sllv_epi32(cells(sides(top2, bottom2)), weights2));
  __m128i sum4 = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
  sum4 = _mm_add_epi32(sum4, _mm_shuffle_epi32(sum4, 0x4E));
  sum4 = _mm_add_epi32(sum4, _mm_shuffle_epi32(sum4, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum4)) >> 4;
}

// Rows (0, 1) and (2, 3) widened to lanes; rows (1, 2) and (3, none) are
// made from them by moving halves.
template <int kSideShift>
KVL_TARGET_AVX2 inline std::uint32_t NineCellsAvx2(__m256i rows01, __m256i rows23, std::uint32_t fx,
                                                   std::uint32_t fy) {
  return NineCellsAvx2<kSideShift>(rows01, _mm256_permute2x128_si256(rows01, rows23, 0x21), rows23,
                                   _mm256_permute2x128_si256(rows23, rows23, 0x81), fx, fy);
}

KVL_TARGET_AVX2 inline std::uint32_t NineCellsAvx2(const std::uint32_t (&rows)[4], std::uint32_t fx,
                                                   std::uint32_t fy) {
  const __m128i v = _mm_setr_epi32(static_cast<int>(rows[0]), static_cast<int>(rows[1]),
                                   static_cast<int>(rows[2]), static_cast<int>(rows[3]));
  return NineCellsAvx2<8>(_mm256_cvtepu8_epi32(v), _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)), fx, fy);
}

KVL_TARGET_AVX2 inline std::uint32_t NineCellsAvx2(const std::uint64_t (&rows)[4], std::uint32_t fx,
                                                   std::uint32_t fy) {
  const auto pair = [&](int j) KVL_TARGET_AVX2 {
    return _mm256_cvtepu16_epi32(
        _mm_set_epi64x(static_cast<long long>(rows[j + 1]), static_cast<long long>(rows[j])));
  };
  return NineCellsAvx2<16>(pair(0), pair(2), fx, fy);
}
#endif

// The 4 x 4 block of samples around (x, y) that the nine cells of
// NineSamples read. The lookup is bound by the cache and TLB misses of its
// four rows, so the rest is kept short enough for the processor to run ahead
// to the rows of the lookups that follow: coordinates within one period of
// the map (on maps at least 2 x 2) wrap without division or unpredictable
// branches, and a row's four samples away from the edges are one load.
struct BlockPlace {
  const std::uint8_t* rows[4];
  int cols[4];
  bool contiguous;  // the four columns follow each other
};

inline BlockPlace PlaceBlock(const Plane& p, std::int64_t x, std::int64_t y) {
  const std::int64_t xi = x >> 16, yi = y >> 16;
  BlockPlace b;
  int rows[4];
  if (p.width >= 2 && p.height >= 2 && OnePeriodOut(xi, p.width) && OnePeriodOut(yi, p.height)) {
    Neighbours(static_cast<int>(xi < 0 ? xi + p.width : xi), p.width, b.cols);
    Neighbours(static_cast<int>(yi < 0 ? yi + p.height : yi), p.height, rows);
  } else {
    FourFrom(xi, p.width, b.cols);
    FourFrom(yi, p.height, rows);
  }
  for (int j = 0; j < 4; ++j) b.rows[j] = p.At(0, rows[j]);
  b.contiguous = b.cols[0] + 3 == b.cols[3];
  return b;
}

template <int kBits>
inline void ReadBlock(const Plane& p, std::int64_t x, std::int64_t y, PackedRow<kBits> (&block)[4]) {
  const BlockPlace b = PlaceBlock(p, x, y);
  if (b.contiguous) {
    const std::int64_t offset = std::int64_t{b.cols[0]} * (kBits / 8);
    for (int j = 0; j < 4; ++j) block[j] = ContiguousRow<kBits>(b.rows[j] + offset);
  } else {
    for (int j = 0; j < 4; ++j) block[j] = GatherRow<kBits>(b.rows[j], b.cols);
  }
}

// The single-point lookup at (x, y) and its eight neighbours one pixel away,
// weighted 1 2 1 / 2 4 2 / 1 2 1 and shifted right by 4, from the block of
// samples around (x, y), read once.
template <int kBits>
std::int64_t NineSamples(const Plane& p, std::int64_t x, std::int64_t y) {
  PackedRow<kBits> block[4];
  ReadBlock<kBits>(p, x, y, block);
  std::uint32_t s[4][4];
  Unpack<kBits>(block, s);
  return NineCells<kBits == 8>(s, static_cast<std::uint32_t>(x & 0xFFFF),
                               static_cast<std::uint32_t>(y & 0xFFFF));
}

#ifdef KVL_PIXELS_AVX2
// NineSamples with the arithmetic on vectors, compiled whole for AVX2. Rows
// away from the edges go from memory straight into the vectors.
template <int kBits>
KVL_TARGET_AVX2 std::int64_t NineSamplesAvx2(const Plane& p, std::int64_t x, std::int64_t y) {
  const std::uint32_t fx = static_cast<std::uint32_t>(x & 0xFFFF),
                      fy = static_cast<std::uint32_t>(y & 0xFFFF);
  const BlockPlace b = PlaceBlock(p, x, y);
  PackedRow<kBits> block[4];
  if (!b.contiguous) {
    for (int j = 0; j < 4; ++j) block[j] = GatherRow<kBits>(b.rows[j], b.cols);
    return NineCellsAvx2(block, fx, fy);
  }
  const std::int64_t offset = std::int64_t{b.cols[0]} * (kBits / 8);
  const auto at = [&](int j) { return b.rows[j] + offset; };
  if constexpr (kBits == 8) {
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(ContiguousRow<8>(at(0))));
    v = _mm_insert_epi32(v, static_cast<int>(ContiguousRow<8>(at(1))), 1);
    v = _mm_insert_epi32(v, static_cast<int>(ContiguousRow<8>(at(2))), 2);
    v = _mm_insert_epi32(v, static_cast<int>(ContiguousRow<8>(at(3))), 3);
    return NineCellsAvx2<8>(_mm256_cvtepu8_epi32(v), _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)), fx, fy);
  } else {
    const auto pair = [&](int j) KVL_TARGET_AVX2 {
      const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at(j)));
      const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at(j + 1)));
      return _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(low, high));
    };
    return NineCellsAvx2<16>(pair(0), pair(2), fx, fy);
  }
}
#endif

// NineSamples on the vector unit when there is one.
template <int kBits>
std::int64_t NineSamplesAnyCpu(const Plane& p, std::int64_t x, std::int64_t y) {
#ifdef KVL_PIXELS_AVX2
  if (HasAvx2()) return NineSamplesAvx2<kBits>(p, x, y);
#endif
  return NineSamples<kBits>(p, x, y);
}

// Column (or row) and fraction of the clamped lookup over n pixels; a map
// one pixel across reads that pixel only.
inline void ClampAxis(std::int64_t v, int n, int& i0, int& i1, std::int64_t& f) {
  if (v < 0) {
    i0 = 0;
    f = 0;
  } else if (v < (std::int64_t{n} - 1) * 65536 - 1) {
    i0 = static_cast<int>(v >> 16);
    f = v & 0xFFFF;
  } else {
    i0 = std::max(0, n - 2);
    f = 65535;
  }
  i1 = std::min(i0 + 1, n - 1);
}

std::int64_t Value32(const Plane& p, int x, int y) {
  return static_cast<std::int32_t>(LoadPixel32(p.At(x, y)));
}

// The two words of a 64-bit pixel.
struct Words {
  std::uint32_t first;
  std::uint32_t second;
};

Words Words64(const Plane& p, int x, int y) {
  const std::uint8_t* at = p.At(x, y);
  return Words{LoadPixel32(at), LoadPixel32(at + 4)};
}

APoint3D Vector(std::int64_t x, std::int64_t y, std::int64_t z) {
  APoint3D v;
  v.x = AVar::FromRaw(static_cast<std::int32_t>(x));
  v.y = AVar::FromRaw(static_cast<std::int32_t>(y));
  v.z = AVar::FromRaw(static_cast<std::int32_t>(z));
  return v;
}

APoint3D ZeroVector() { return Vector(0, 0, 0); }

// Bilinear steps of three components taken from the four corner pixels by
// component(pixel, k), k = 0, 1, 2.
template <class Pixel, class Component>
APoint3D BilinearVector(const Pixel (&q)[4], const Cell& c, Component component) {
  std::int64_t out[3];
  for (int k = 0; k < 3; ++k) {
    out[k] =
        Bilinear(component(q[0], k), component(q[1], k), component(q[2], k), component(q[3], k), c.fx, c.fy);
  }
  return Vector(out[0], out[1], out[2]);
}

// The three 16-bit fractions of a 64-bit pixel: x the high half of the
// first word, y the low and z the high half of the second.
std::int64_t Fraction64(const Words& w, int k) {
  if (k == 0) return w.first >> 16;
  if (k == 1) return w.second & 0xFFFF;
  return w.second >> 16;
}

}  // namespace

long ABitMap::InterpolateZData_Safe(long x, long y) const {
  const Plane p = SamplePlane(*this, 32);
  if (p.Empty()) return 0;
  int x0, x1, y0, y1;
  std::int64_t fx, fy;
  ClampAxis(Coordinate(x), p.width, x0, x1, fx);
  ClampAxis(Coordinate(y), p.height, y0, y1, fy);
  const std::int64_t tl = Value32(p, x0, y0), tr = Value32(p, x1, y0);
  const std::int64_t bl = Value32(p, x0, y1), br = Value32(p, x1, y1);
  return static_cast<long>(tl + Times(fy, bl - tl) + Times(fx, tr - tl) +
                           Times((fx * fy) >> 16, tl + br - tr - bl));
}

long ABitMap::InterpolateZData_FromAlpha16_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 16);
  return p.Empty() ? 0 : static_cast<long>(WrapLookup<Sample16>(p, Coordinate(x), Coordinate(y), false));
}

long ABitMap::InterpolateZData_FromAlpha8_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 8);
  return p.Empty() ? 0 : static_cast<long>(WrapLookup<Sample8>(p, Coordinate(x), Coordinate(y), true));
}

long ABitMap::InterpolateZData_9Samples_FromAlpha8_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 8);
  return p.Empty() ? 0 : static_cast<long>(NineSamplesAnyCpu<8>(p, Coordinate(x), Coordinate(y)));
}

long ABitMap::InterpolateZData_9Samples_FromAlpha16_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 16);
  return p.Empty() ? 0 : static_cast<long>(NineSamplesAnyCpu<16>(p, Coordinate(x), Coordinate(y)));
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB_Wrap(long x, long y) const {
  if (bitsPerPixel != 32) Sys_BreakToDebugger();
  const Plane p = SamplePlane(*this, 32);
  if (p.Empty()) return ZeroVector();
  const Cell c = WrapCell(Coordinate(x), Coordinate(y), p.width, p.height);
  const std::uint32_t q[4] = {LoadPixel32(p.At(c.x0, c.y0)), LoadPixel32(p.At(c.x1, c.y0)),
                              LoadPixel32(p.At(c.x0, c.y1)), LoadPixel32(p.At(c.x1, c.y1))};
  // x from channel 2, y from channel 1, z from channel 0, each c * 256.
  return BilinearVector(q, c, [](std::uint32_t v, int k) -> std::int64_t {
    static constexpr int kShift[3] = {8, 16, 24};
    return std::int64_t{(v >> kShift[k]) & 0xFF} * 256;
  });
}

APoint3D ABitMap::InterpolateNormal_FromMRGB64_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 64);
  if (p.Empty()) return ZeroVector();
  const Cell c = WrapCell(Coordinate(x), Coordinate(y), p.width, p.height);
  const Words q[4] = {Words64(p, c.x0, c.y0), Words64(p, c.x1, c.y0), Words64(p, c.x0, c.y1),
                      Words64(p, c.x1, c.y1)};
  const APoint3D v = BilinearVector(q, c, Fraction64);
  return Vector(2 * std::int64_t{v.x.raw} - 65536, 2 * std::int64_t{v.y.raw} - 65536,
                2 * std::int64_t{v.z.raw} - 65536);
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB64_Wrap(long x, long y) const {
  if (bitsPerPixel != 64) Sys_BreakToDebugger();
  const Plane p = SamplePlane(*this, 64);
  if (p.Empty()) return ZeroVector();
  const Words w = Words64(p, Wrap(Coordinate(x) >> 16, p.width), Wrap(Coordinate(y) >> 16, p.height));
  return Vector(Fraction64(w, 0), Fraction64(w, 1), Fraction64(w, 2));
}
