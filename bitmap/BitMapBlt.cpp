// ABitMap block copies into another map: plain copies, copies that blend by
// the source's own opacity, and transparent copies mixed in five opacity
// steps. Every copy is cut to both maps so that each pixel keeps its place.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/BitMap.h"
#include "bitmap/BitMapCpu.h"
#include "bitmap/BitMapPlane.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

// Rows of a block copy: destination row dy + j takes source row sy + j, or
// sy + h - 1 - j when flipped, for j in [first, last).
struct RowRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t sy = 0;
  std::int64_t h = 0;
  std::int64_t dy = 0;
  bool flipped = false;

  std::int64_t Source(std::int64_t j) const { return flipped ? sy + h - 1 - j : sy + j; }
};

// The rows j of a block of h rows at source row sy, landing at destination
// row dy, whose source row lies in [0, sh) and destination row in [0, dh).
RowRange ClipRows(std::int64_t sy, std::int64_t h, int sh, std::int64_t dy, int dh, bool flipped) {
  RowRange r{0, h, sy, h, dy, flipped};
  r.first = std::max<std::int64_t>(r.first, -dy);
  r.last = std::min<std::int64_t>(r.last, dh - dy);
  if (flipped) {
    // sy + h - 1 - j in [0, sh)
    r.first = std::max<std::int64_t>(r.first, sy + h - sh);
    r.last = std::min<std::int64_t>(r.last, sy + h);
  } else {
    r.first = std::max<std::int64_t>(r.first, -sy);
    r.last = std::min<std::int64_t>(r.last, sh - sy);
  }
  return r;
}

// The columns: source column sx + i lands on dx + i, for i in [first, last).
struct ColumnRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

ColumnRange ClipColumns(std::int64_t sx, std::int64_t w, int sw, std::int64_t dx, int dw) {
  ColumnRange c{0, w};
  c.first = std::max<std::int64_t>({c.first, -sx, -dx});
  c.last = std::min<std::int64_t>({c.last, sw - sx, dw - dx});
  return c;
}

// A source block: the rectangle (sx, sy, w, h) of the source, its rows
// flipped or not, landing at (dx, dy).
struct Block {
  std::int64_t sx, sy, w, h, dx, dy;
  bool flipped;
};

// Block of a whole source landing at (x, y).
Block WholeAt(const Plane& source, std::int64_t x, std::int64_t y) {
  return Block{0, 0, source.width, source.height, x, y, false};
}

// Block of the integer parts of a source rectangle landing at a point.
Block RectAt(const ARect& rect, const APoint& at, bool flipped) {
  const std::int64_t l = rect.left.IntegerPart();
  const std::int64_t t = rect.top.IntegerPart();
  return Block{l,
               t,
               std::int64_t{rect.right.IntegerPart()} - l,
               std::int64_t{rect.bottom.IntegerPart()} - t,
               at.x.IntegerPart(),
               at.y.IntegerPart(),
               flipped};
}

// Calls rowFn(sourceRowStart, destinationRowStart, pixels) for every row of
// block cut to both planes.
template <class RowFn>
void ForEachBlockRow(const Plane& src, const Plane& dst, const Block& b, RowFn rowFn) {
  if (src.Empty() || dst.Empty() || b.w <= 0 || b.h <= 0) return;
  const ColumnRange cols = ClipColumns(b.sx, b.w, src.width, b.dx, dst.width);
  const RowRange rows = ClipRows(b.sy, b.h, src.height, b.dy, dst.height, b.flipped);
  if (cols.first >= cols.last || rows.first >= rows.last) return;
  const auto n = static_cast<int>(cols.last - cols.first);
  for (std::int64_t j = rows.first; j < rows.last; ++j) {
    rowFn(src.At(b.sx + cols.first, rows.Source(j)), dst.At(b.dx + cols.first, b.dy + j), n);
  }
}

void CopyBlock(const Plane& src, const Plane& dst, const Block& b) {
  const auto bytes = static_cast<std::size_t>(src.bytes);
  // memmove: a map may be copied onto itself.
  ForEachBlockRow(src, dst, b, [bytes](const std::uint8_t* s, std::uint8_t* d, int n) {
    std::memmove(d, s, bytes * static_cast<std::size_t>(n));
  });
}

// One colour byte moved toward its target by weight / 65536, rounded half up
// (the shift keeps the sign), as AMRGB::BlendRGB does.
inline std::uint8_t MoveToward(std::uint8_t c, std::uint8_t target, std::int32_t weight) {
  const std::int32_t step = ((std::int32_t{target} - std::int32_t{c}) * weight + 32768) >> 16;
  return static_cast<std::uint8_t>(c + step);
}

#if defined(__SSE2__)
// Four pixels of BlendRowByOwnOpacity at once (little-endian lanes: byte k is
// channel k). (t - c) * weight is formed as (t - c + 256) * weight minus
// 256 * weight, both unsigned products of 16-bit numbers, so the sum and the
// shift are those of the scalar form exactly.
template <int k>
inline __m128i BlendChannel4(__m128i sv, __m128i dv, __m128i weight, __m128i bias) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i t = _mm_and_si128(_mm_srli_epi32(sv, 8 * k), byte);
  const __m128i c = _mm_and_si128(_mm_srli_epi32(dv, 8 * k), byte);
  const __m128i a = _mm_add_epi32(_mm_sub_epi32(t, c), _mm_set1_epi32(256));
  const __m128i low = _mm_and_si128(_mm_mullo_epi16(a, weight), _mm_set1_epi32(0xFFFF));
  const __m128i high = _mm_slli_epi32(_mm_mulhi_epu16(a, weight), 16);
  const __m128i product = _mm_sub_epi32(_mm_or_si128(low, high), bias);
  const __m128i step = _mm_srai_epi32(_mm_add_epi32(product, _mm_set1_epi32(32768)), 16);
  return _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(c, step), byte), 8 * k);
}

inline void BlendFourByOwnOpacity(const std::uint8_t* s, std::uint8_t* d) {
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i weight =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(sv, 8), _mm_set1_epi32(0xFF00)), _mm_srli_epi32(sv, 24));
  const __m128i bias = _mm_slli_epi32(weight, 8);
  __m128i out = _mm_and_si128(dv, _mm_set1_epi32(0xFF));
  out = _mm_or_si128(out, BlendChannel4<1>(sv, dv, weight, bias));
  out = _mm_or_si128(out, BlendChannel4<2>(sv, dv, weight, bias));
  out = _mm_or_si128(out, BlendChannel4<3>(sv, dv, weight, bias));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}
constexpr int kBlendGroup = 4;
#else
inline void BlendFourByOwnOpacity(const std::uint8_t*, std::uint8_t*) {}
constexpr int kBlendGroup = 0;
#endif

#if defined(KVL_PIXELS_AVX2)
// Eight pixels at a time with 32-bit products; returns the pixels done.
template <int k>
KVL_TARGET_AVX2 inline __m256i BlendChannel8(__m256i sv, __m256i dv, __m256i weight) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i t = _mm256_and_si256(_mm256_srli_epi32(sv, 8 * k), byte);
  const __m256i c = _mm256_and_si256(_mm256_srli_epi32(dv, 8 * k), byte);
  const __m256i product = _mm256_mullo_epi32(_mm256_sub_epi32(t, c), weight);
  const __m256i step = _mm256_srai_epi32(_mm256_add_epi32(product, _mm256_set1_epi32(32768)), 16);
  return _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(c, step), byte), 8 * k);
}

KVL_TARGET_AVX2 int BlendEightsByOwnOpacity(const std::uint8_t* s, std::uint8_t* d, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 32) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i weight = _mm256_or_si256(
        _mm256_and_si256(_mm256_srli_epi32(sv, 8), _mm256_set1_epi32(0xFF00)), _mm256_srli_epi32(sv, 24));
    __m256i out = _mm256_and_si256(dv, _mm256_set1_epi32(0xFF));
    out = _mm256_or_si256(out, BlendChannel8<1>(sv, dv, weight));
    out = _mm256_or_si256(out, BlendChannel8<2>(sv, dv, weight));
    out = _mm256_or_si256(out, BlendChannel8<3>(sv, dv, weight));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
  }
  return i;
}
#endif

// Destination pixels blended toward the source pixel as a packed colour with
// the source's low 16 bits as weight. Channel 0 of the destination is kept.
void BlendRowByOwnOpacity(const std::uint8_t* s, std::uint8_t* d, int n) {
  int i = 0;
#if defined(KVL_PIXELS_AVX2)
  if (HasAvx2()) {
    i = BlendEightsByOwnOpacity(s, d, n);
    s += 4 * std::int64_t{i};
    d += 4 * std::int64_t{i};
  }
#endif
  // A map blended onto itself overlaps in place; lanes are read before they
  // are written, so groups are safe then too.
  if (kBlendGroup > 0 && HasSse2()) {
    for (; i + kBlendGroup <= n; i += kBlendGroup, s += 16, d += 16) BlendFourByOwnOpacity(s, d);
  }
  for (; i < n; ++i, s += 4, d += 4) {
    const std::int32_t weight = (std::int32_t{s[2]} << 8) | s[3];
    d[3] = MoveToward(d[3], s[3], weight);
    d[2] = MoveToward(d[2], s[2], weight);
    d[1] = MoveToward(d[1], s[1], weight);
  }
}

void BlendBlockByOwnOpacity(const ABitMap& source, const ABitMap& dst, const Block& b) {
  if (source.bitsPerPixel != 32 || dst.bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return;
  }
  ForEachBlockRow(UncroppedPlane(source), UncroppedPlane(dst), b, BlendRowByOwnOpacity);
}

// The five opacity steps of a transparent copy, from the most opaque.
template <int step>
inline std::uint32_t Mix(std::uint32_t d, std::uint32_t s) {
  if constexpr (step == 0) return Fraction<2>(d) + s - Fraction<2>(s);
  if constexpr (step == 1) return Fraction<1>(d) + s - Fraction<1>(s);
  if constexpr (step == 2) return d - Fraction<2>(d) + Fraction<2>(s);
  if constexpr (step == 3) return d - Fraction<3>(d) + Fraction<3>(s);
  if constexpr (step == 4) return d - Fraction<4>(d) + Fraction<4>(s);
}

template <int step>
void MixRow(const std::uint8_t* s, std::uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, s += 4, d += 4) {
    const std::uint32_t sv = LoadWord(s);
    const std::uint32_t dv = LoadWord(d);
    StoreWord(d, sv == 0 ? dv : Mix<step>(dv, sv));
  }
}

int OpacityStep(long opacity) {
  if (opacity > 49151) return 0;
  if (opacity > 32767) return 1;
  if (opacity > 16383) return 2;
  if (opacity > 8191) return 3;
  return 4;
}

}  // namespace

void ABitMap::BltTo(ABitMap& dst, int x, int y) const {
  if ((bitsPerPixel != 32 && bitsPerPixel != 64) || dst.bitsPerPixel != bitsPerPixel) {
    Sys_SystemMsgOk("Incorrect bitmap format", "");
    return;
  }
  const Plane src = UncroppedPlane(*this);
  CopyBlock(src, UncroppedPlane(dst), WholeAt(src, x, y));
}

void ABitMap::BltTo(const ABitMap& dst, const ARect* source, const APoint* at) const {
  if (bitsPerPixel != 32 || dst.bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return;
  }
  if (source == nullptr || at == nullptr) return;
  CopyBlock(UncroppedPlane(*this), UncroppedPlane(dst), RectAt(*source, *at, false));
}

void ABitMap::BltToAutoOpacity(const ABitMap& dst) const {
  BlendBlockByOwnOpacity(*this, dst, WholeAt(UncroppedPlane(*this), 0, 0));
}

void ABitMap::BltToAutoOpacity(const ABitMap& dst, const ARect* source, const APoint* at) const {
  if (source == nullptr || at == nullptr) return;
  BlendBlockByOwnOpacity(*this, dst, RectAt(*source, *at, false));
}

void ABitMap::BltToAutoOpacity_FlipV(const ABitMap& dst, const ARect* source, const APoint* at) const {
  if (source == nullptr || at == nullptr) return;
  BlendBlockByOwnOpacity(*this, dst, RectAt(*source, *at, true));
}

void ABitMap::BltTransparentTo(ABitMap& dst, int x, int y, long opacity) const {
  if (bitsPerPixel != 32 || dst.bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return;
  }
  const Plane src = UncroppedPlane(*this);
  const Block block = WholeAt(src, x, y);
  const Plane to = UncroppedPlane(dst);
  switch (OpacityStep(opacity)) {
    case 0:
      ForEachBlockRow(src, to, block, MixRow<0>);
      break;
    case 1:
      ForEachBlockRow(src, to, block, MixRow<1>);
      break;
    case 2:
      ForEachBlockRow(src, to, block, MixRow<2>);
      break;
    case 3:
      ForEachBlockRow(src, to, block, MixRow<3>);
      break;
    default:
      ForEachBlockRow(src, to, block, MixRow<4>);
      break;
  }
}

void ABitMap::BltToWindow(void* window, int x, int y) const {
  (void)window;
  (void)x;
  (void)y;
}
