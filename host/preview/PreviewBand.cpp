/*
 * Draws triangles and lines into one horizontal strip of a supersampled grid, then averages the
 * samples into image pixels. Reset sizes and clears the buffers; triangles then compete for each
 * sample by depth, and lines are tested against the depths left behind. All triangles of a band
 * must therefore be drawn before its lines: a line mark never writes depth, and a nearer triangle
 * drawn later would not remove it. Resolving comes last and reads the buffers without changing
 * them. Both shapes solve linear inequalities for a run of columns per row instead of testing
 * every sample.
 */
#include "host/preview/PreviewBand.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Sample columns [first, last] whose centres satisfy lo <= k * x + m <= hi
// for every limit given.
struct Span {
  float lo = -kInfinity;
  float hi = kInfinity;

  // Solves for x by dividing by k, which turns the interval round when k is negative. With k = -1,
  // m = 5 and limits 0 .. infinity, the bounds come out as 5 and -infinity and are swapped,
  // leaving x <= 5.
  void Limit(float k, float m, float low, float high) {
    if (k == 0.0f) {
      // Without x in the condition the row passes or fails as a whole. A failure empties the span
      // for good, because later limits can only lower hi.
      if (!(m >= low && m <= high)) hi = -kInfinity;
      return;
    }
    float a = (low - m) / k, b = (high - m) / k;
    if (k < 0.0f) std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  bool Columns(int width, int& first, int& last) const {
    // The centre of column x is x + 0.5, hence the half. A span of 2.3 .. 5.5 gives columns 2 to
    // 5, whose centres are 2.5 to 5.5.
    const float a = std::ceil(lo - 0.5f), b = std::floor(hi - 0.5f);
    if (!(a <= b) || b < 0.0f || a >= static_cast<float>(width)) return false;
    // Clamped while still float: lo or hi may be infinite, and converting that to int is
    // undefined.
    first = static_cast<int>(std::max(a, 0.0f));
    last = static_cast<int>(std::min(b, static_cast<float>(width - 1)));
    return true;
  }
};

// A triangle ready to fill: corners wound so that its doubled area is
// positive, and the planes of depth and mask over it.
struct Triangle {
  ScreenVertex v[3];
  float mask0;
  float dzdx, dzdy, dmdx, dmdy;
};

bool SetUpTriangle(const ScreenVertex (&corners)[3], const float (&masks)[3], Triangle& t) {
  ScreenVertex a = corners[0], b = corners[1], c = corners[2];
  float mb = masks[1], mc = masks[2];
  float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  // Written as a negation so that a NaN area is turned away along with a zero one; the area is a
  // divisor below.
  if (!(std::fabs(area) > 0.0f)) return false;
  // Corners and masks swap together, or the mask would run the wrong way. Corner a stays put, so
  // masks[0] remains the value at v[0]. For (0,0), (0,4), (4,0) the area is -16 and becomes 16.
  if (area < 0.0f) {
    std::swap(b, c);
    std::swap(mb, mc);
    area = -area;
  }
  const float bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  // The planes are solved from the edge vectors after the swap, so they must use b, c, mb and mc,
  // not the original arrays.
  t = {{a, b, c},
       masks[0],
       ((b.z - a.z) * cy - (c.z - a.z) * by) / area,
       ((c.z - a.z) * bx - (b.z - a.z) * cx) / area,
       ((mb - masks[0]) * cy - (mc - masks[0]) * by) / area,
       ((mc - masks[0]) * bx - (mb - masks[0]) * cx) / area};
  return true;
}

// Columns of the row at yc whose centres lie inside the triangle.
bool TriangleRowColumns(const Triangle& t, float yc, int width, int& x0, int& x1) {
  Span span;
  for (int e = 0; e < 3; ++e) {
    // Inside when (q.x - p.x)(y - p.y) - (q.y - p.y)(x - p.x) >= 0.
    const ScreenVertex& p = t.v[e];
    const ScreenVertex& q = t.v[(e + 1) % 3];
    // The edge test regrouped as k * x + m. Centres exactly on an edge count as inside, so
    // triangles sharing an edge leave no gap there.
    span.Limit(-(q.y - p.y), (q.x - p.x) * (yc - p.y) + (q.y - p.y) * p.x, 0.0f, kInfinity);
  }
  return span.Columns(width, x0, x1);
}

void FillTriangleRow(const Triangle& t, int row, std::uint32_t faceIndex, PreviewBand& band) {
  const float yc = static_cast<float>(row) + 0.5f;
  int x0 = 0, x1 = 0;
  if (!TriangleRowColumns(t, yc, band.width, x0, x1)) return;
  const ScreenVertex& a = t.v[0];
  const std::size_t at = static_cast<std::size_t>(row - band.rowBegin) * static_cast<std::size_t>(band.width);
  const float dy = yc - a.y;
  const bool withMask = !band.mask.empty();
  for (int x = x0; x <= x1; ++x) {
    const float dx = static_cast<float>(x) + 0.5f - a.x;
    const float z = a.z + t.dzdx * dx + t.dzdy * dy;
    const std::size_t s = at + static_cast<std::size_t>(x);
    // Strictly nearer wins, so at equal depth the triangle drawn first keeps the sample.
    if (!(z < band.depth[s])) continue;
    band.depth[s] = z;
    band.face[s] = faceIndex;
    if (withMask) {
      // Rounding can carry the interpolated value slightly past the corner values, so it is
      // clamped before it becomes a byte.
      const float m = std::clamp(t.mask0 + t.dmdx * dx + t.dmdy * dy, 0.0f, 255.0f);
      band.mask[s] = static_cast<std::uint8_t>(std::lround(m));
    }
  }
}

// A line of half width r with square ends, and how far behind the surface
// it may lie and still show.
struct Line {
  ScreenVertex a, b;
  float ux, uy, length;  // unit direction from a to b, and the length
  float r, bias;
};

void MarkLineRow(const Line& l, int row, PreviewBand& band) {
  const float yc = static_cast<float>(row) + 0.5f;
  Span span;
  // Signed distance from the centre line, written in x. For a line from (2,3) to (6,3) with r = 1,
  // the row at 3.5 has distance 0.5 and passes; the next limit then gives x from 1 to 7, columns 1
  // to 6.
  span.Limit(-l.uy, l.uy * l.a.x + l.ux * (yc - l.a.y), -l.r, l.r);             // across the line
  span.Limit(l.ux, -l.ux * l.a.x + l.uy * (yc - l.a.y), -l.r, l.length + l.r);  // along it
  int x0 = 0, x1 = 0;
  if (!span.Columns(band.width, x0, x1)) return;
  const std::size_t at = static_cast<std::size_t>(row - band.rowBegin) * static_cast<std::size_t>(band.width);
  for (int x = x0; x <= x1; ++x) {
    // The square ends reach r past a and b; clamping gives them the end point's depth instead of
    // extrapolating.
    const float t =
        std::clamp(l.ux * (static_cast<float>(x) + 0.5f - l.a.x) + l.uy * (yc - l.a.y), 0.0f, l.length);
    const float z = l.a.z + (l.b.z - l.a.z) * (t / l.length);
    const std::size_t s = at + static_cast<std::size_t>(x);
    // Where no triangle was drawn the depth is infinite, so lines also show over the background.
    if (z - l.bias <= band.depth[s]) band.line[s] = 1;
  }
}

std::uint32_t Channel(std::uint32_t rgb, int i) { return (rgb >> (16 - 8 * i)) & 0xFFu; }

// The colour a sample shows; false for the background.
bool SampleColor(const PreviewBand& band, std::size_t s, const PreviewBandColors& colors, float (&c)[3]) {
  // A line hides the face under it and takes no shading.
  if (band.line[s] != 0) {
    for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(Channel(colors.lineColor, i));
    return true;
  }
  const std::uint32_t f = band.face[s];
  if (f == kPreviewNoFace) return false;
  const float m = band.mask.empty() ? 0.0f : static_cast<float>(band.mask[s]) / 255.0f;
  for (int i = 0; i < 3; ++i) {
    const auto base = static_cast<float>(Channel(colors.faceColor[f], i));
    const auto tint = static_cast<float>(Channel(colors.maskColor, i));
    // Mask first, shade second: base 200, tint 100 and mask 51 (0.2) give 180, and a shade of 0.5
    // makes that 90.
    c[i] = (base + (tint - base) * m) * colors.shade[f];
  }
  return true;
}

std::uint8_t Byte(float value) { return static_cast<std::uint8_t>(std::min(255L, std::lround(value))); }

// The colours of one pixel's samples added up, and how many the model covers.
struct PixelSum {
  float rgb[3] = {0, 0, 0};
  int covered = 0;

  // Adds sample s; the background counts only in an opaque image.
  void Add(const PreviewBand& band, std::size_t s, const PreviewBandColors& colors, int channels) {
    float c[3];
    const bool drawn = SampleColor(band, s, colors, c);
    // Skipped samples stay out of both sum and count, so the background never bleeds into the
    // colour of a translucent edge.
    if (!drawn && channels == 4) return;
    if (!drawn) {
      for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(Channel(colors.background, i));
    }
    covered += drawn ? 1 : 0;
    for (int i = 0; i < 3; ++i) rgb[i] += c[i];
  }
};

// One pixel from the sums of its n samples.
void StorePixel(std::uint8_t* px, const PixelSum& sum, int n, int channels) {
  // Here background samples were summed too, so the divisor is all n.
  if (channels == 3) {
    for (int i = 0; i < 3; ++i) px[i] = Byte(sum.rgb[i] / static_cast<float>(n));
    return;
  }
  // Straight alpha: the colour of what covers the pixel, its share as alpha.
  for (int i = 0; i < 3; ++i)
    px[i] = sum.covered == 0 ? 255 : Byte(sum.rgb[i] / static_cast<float>(sum.covered));
  // Adding n / 2 rounds to nearest: 1 of 4 samples covered gives 257 / 4 = 64.
  px[3] = static_cast<std::uint8_t>((sum.covered * 255 + n / 2) / n);
}

}  // namespace

void PreviewBand::Reset(int w, int begin, int end, bool withMask) {
  width = w;
  rowBegin = begin;
  rowEnd = end;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(end - begin);
  // Infinity lets the first triangle at a sample pass the depth test.
  depth.assign(n, kInfinity);
  face.assign(n, kPreviewNoFace);
  line.assign(n, 0);
  if (withMask) mask.assign(n, 0);
}

bool PreviewCoveredRows(float minY, float maxY, int rows, int& first, int& last) {
  const float lo = std::ceil(minY - 0.5f), hi = std::floor(maxY - 0.5f);
  if (!(lo <= hi) || hi < 0.0f || lo >= static_cast<float>(rows)) return false;
  first = static_cast<int>(std::max(lo, 0.0f));
  last = static_cast<int>(std::min(hi, static_cast<float>(rows - 1)));
  return true;
}

void DrawPreviewTriangle(const ScreenVertex (&corners)[3], const float (&masks)[3], std::uint32_t face,
                         PreviewBand& band) {
  Triangle t{};
  if (!SetUpTriangle(corners, masks, t)) return;
  int first = 0, last = 0;
  const float minY = std::min({corners[0].y, corners[1].y, corners[2].y});
  const float maxY = std::max({corners[0].y, corners[1].y, corners[2].y});
  // Passing rowEnd as the limit keeps last inside the band. For an item wholly above the band,
  // last is below rowBegin and the loop does not run.
  if (!PreviewCoveredRows(minY, maxY, band.rowEnd, first, last)) return;
  for (int row = std::max(first, band.rowBegin); row <= last; ++row) FillTriangleRow(t, row, face, band);
}

void DrawPreviewLine(ScreenVertex a, ScreenVertex b, float r, float bias, PreviewBand& band) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // The direction and the depth along the line both divide by length.
  if (!(length > 0.0f)) return;
  const Line line{a, b, dx / length, dy / length, length, r, bias};
  int first = 0, last = 0;
  if (!PreviewCoveredRows(std::min(a.y, b.y) - r, std::max(a.y, b.y) + r, band.rowEnd, first, last)) return;
  for (int row = std::max(first, band.rowBegin); row <= last; ++row) MarkLineRow(line, row, band);
}

void ResolvePreviewBand(const PreviewBand& band, int samples, const PreviewBandColors& colors,
                        PreviewImage& image) {
  // Band edges must be multiples of samples, so that no pixel is split between bands. With samples
  // = 2, rows 8 .. 12 become image rows 4 and 5.
  const int firstRow = band.rowBegin / samples;
  const int rows = (band.rowEnd - band.rowBegin) / samples;
  const auto channels = static_cast<std::size_t>(image.channels);
  for (int oy = 0; oy < rows; ++oy) {
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(firstRow + oy) *
                                                  static_cast<std::size_t>(image.width) * channels;
    for (int ox = 0; ox < image.width; ++ox) {
      PixelSum sum;
      for (int sy = 0; sy < samples; ++sy) {
        // Buffer rows count from the band's start, while the output row above counts from the
        // image's.
        const std::size_t at =
            static_cast<std::size_t>(oy * samples + sy) * static_cast<std::size_t>(band.width) +
            static_cast<std::size_t>(ox * samples);
        for (int sx = 0; sx < samples; ++sx)
          sum.Add(band, at + static_cast<std::size_t>(sx), colors, image.channels);
      }
      StorePixel(out + static_cast<std::size_t>(ox) * channels, sum, samples * samples, image.channels);
    }
  }
}
