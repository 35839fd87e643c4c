#include "host/preview/PreviewRaster.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "host/preview/PreviewColors.h"
#include "host/preview/PreviewThreads.h"

namespace {

constexpr int kBandPixelRows = 16;  // output rows one task draws
constexpr float kAmbient = 0.45f;   // no face gets darker than this, whatever its winding
constexpr float kDiffuse = 0.55f;
constexpr float kLineHalfWidth = 0.8f;  // output pixels
// How far behind the surface a line may lie and still show: the faces that
// border an edge rise toward the camera within the line's width.
constexpr float kLineDepthSlope = 3.0f;
constexpr std::uint32_t kNoFace = std::numeric_limits<std::uint32_t>::max();
constexpr unsigned kChunks = 64;  // slices of the face and edge lists for the parallel passes

struct ScreenVertex {
  float x, y, z;
};

// The items (faces or edges) that touch each band, in ascending item order.
struct Bins {
  std::vector<std::uint64_t> start;  // bands + 1
  std::vector<std::uint32_t> items;
};

// Sample rows [first, last] that an item spanning minY .. maxY covers; false
// when it covers none. Sample centres sit at row + 0.5.
bool CoveredRows(float minY, float maxY, int rows, int& first, int& last) {
  const float lo = std::ceil(minY - 0.5f), hi = std::floor(maxY - 0.5f);
  if (!(lo <= hi) || hi < 0.0f || lo >= static_cast<float>(rows)) return false;
  first = static_cast<int>(std::max(lo, 0.0f));
  last = static_cast<int>(std::min(hi, static_cast<float>(rows - 1)));
  return true;
}

// Sorts count items into bands of bandRows sample rows with a counting sort
// spread over the threads. rowsOf(i, first, last) gives an item's rows.
template <typename RowsOf>
bool BinItems(std::size_t count, int sampleRows, int bandRows, unsigned threads, const RowsOf& rowsOf,
              Bins& bins) {
  const std::size_t bands = static_cast<std::size_t>((sampleRows + bandRows - 1) / bandRows);
  const unsigned chunks =
      static_cast<unsigned>(std::min<std::size_t>(kChunks, std::max<std::size_t>(count, 1)));
  std::vector<std::uint64_t> slots(std::size_t{chunks} * bands, 0);
  auto chunkBegin = [&](unsigned c) { return count * c / chunks; };
  auto forEachBand = [&](unsigned c, auto&& action) {
    std::uint64_t* row = &slots[std::size_t{c} * bands];
    for (std::size_t i = chunkBegin(c); i < chunkBegin(c + 1); ++i) {
      int first = 0, last = 0;
      if (!rowsOf(i, first, last)) continue;
      for (int b = first / bandRows; b <= last / bandRows; ++b) action(row[b], i);
    }
  };
  if (!RunPreviewTasks(chunks, threads,
                       [&](unsigned c) { forEachBand(c, [](std::uint64_t& n, std::size_t) { ++n; }); })) {
    return false;
  }
  bins.start.assign(bands + 1, 0);
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < bands; ++b) {
    bins.start[b] = total;
    for (unsigned c = 0; c < chunks; ++c) {
      const std::uint64_t n = slots[std::size_t{c} * bands + b];
      slots[std::size_t{c} * bands + b] = total;
      total += n;
    }
  }
  bins.start[bands] = total;
  bins.items.resize(total);
  return RunPreviewTasks(chunks, threads, [&](unsigned c) {
    forEachBand(c,
                [&](std::uint64_t& at, std::size_t i) { bins.items[at++] = static_cast<std::uint32_t>(i); });
  });
}

// One band's sample buffers.
struct Band {
  int width = 0;  // samples
  int rowBegin = 0, rowEnd = 0;
  std::vector<float> depth;
  std::vector<std::uint32_t> face;
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> line;

  void Reset(int w, int begin, int end, bool withMask) {
    width = w;
    rowBegin = begin;
    rowEnd = end;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(end - begin);
    depth.assign(n, std::numeric_limits<float>::infinity());
    face.assign(n, kNoFace);
    line.assign(n, 0);
    if (withMask) mask.assign(n, 0);
  }
};

// Sample columns [first, last] whose centres satisfy lo <= k * x + m <= hi.
struct Span {
  float lo = -std::numeric_limits<float>::infinity();
  float hi = std::numeric_limits<float>::infinity();

  void Limit(float k, float m, float low, float high) {
    if (k == 0.0f) {
      if (!(m >= low && m <= high)) hi = -std::numeric_limits<float>::infinity();
      return;
    }
    float a = (low - m) / k, b = (high - m) / k;
    if (k < 0.0f) std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  bool Columns(int width, int& first, int& last) const {
    const float a = std::ceil(lo - 0.5f), b = std::floor(hi - 0.5f);
    if (!(a <= b) || b < 0.0f || a >= static_cast<float>(width)) return false;
    first = static_cast<int>(std::max(a, 0.0f));
    last = static_cast<int>(std::min(b, static_cast<float>(width - 1)));
    return true;
  }
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

void DrawTriangle(ScreenVertex a, ScreenVertex b, ScreenVertex c, float ma, float mb, float mc,
                  std::uint32_t faceIndex, Band& band) {
  float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (!(std::fabs(area) > 0.0f)) return;
  if (area < 0.0f) {
    std::swap(b, c);
    std::swap(mb, mc);
    area = -area;
  }
  int first = 0, last = 0;
  if (!CoveredRows(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), band.rowEnd, first, last)) return;
  first = std::max(first, band.rowBegin);
  // Planes of depth and mask over the triangle.
  const float bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const float dzdx = ((b.z - a.z) * cy - (c.z - a.z) * by) / area;
  const float dzdy = ((c.z - a.z) * bx - (b.z - a.z) * cx) / area;
  const float dmdx = ((mb - ma) * cy - (mc - ma) * by) / area;
  const float dmdy = ((mc - ma) * bx - (mb - ma) * cx) / area;
  const bool withMask = !band.mask.empty();
  const ScreenVertex edges[3][2] = {{a, b}, {b, c}, {c, a}};
  for (int row = first; row <= last; ++row) {
    const float yc = static_cast<float>(row) + 0.5f;
    Span span;
    for (const auto& e : edges) {
      // Inside when (q.x - p.x)(y - p.y) - (q.y - p.y)(x - p.x) >= 0.
      const ScreenVertex p = e[0], q = e[1];
      span.Limit(-(q.y - p.y), (q.x - p.x) * (yc - p.y) + (q.y - p.y) * p.x, 0.0f, kInfinity);
    }
    int x0 = 0, x1 = 0;
    if (!span.Columns(band.width, x0, x1)) continue;
    const std::size_t at =
        static_cast<std::size_t>(row - band.rowBegin) * static_cast<std::size_t>(band.width);
    const float dy = yc - a.y;
    for (int x = x0; x <= x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - a.x;
      const float z = a.z + dzdx * dx + dzdy * dy;
      const std::size_t s = at + static_cast<std::size_t>(x);
      if (!(z < band.depth[s])) continue;
      band.depth[s] = z;
      band.face[s] = faceIndex;
      if (withMask) {
        const float m = std::clamp(ma + dmdx * dx + dmdy * dy, 0.0f, 255.0f);
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): channel values, never negative
        band.mask[s] = static_cast<std::uint8_t>(m + 0.5f);
      }
    }
  }
}

// A line of half width r (samples) with square ends; marks the samples where
// it is not hidden behind the surface.
void DrawLine(ScreenVertex a, ScreenVertex b, float r, float bias, Band& band) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0f)) return;
  const float ux = dx / length, uy = dy / length;
  int first = 0, last = 0;
  if (!CoveredRows(std::min(a.y, b.y) - r, std::max(a.y, b.y) + r, band.rowEnd, first, last)) return;
  first = std::max(first, band.rowBegin);
  for (int row = first; row <= last; ++row) {
    const float yc = static_cast<float>(row) + 0.5f;
    Span span;
    span.Limit(-uy, uy * a.x + ux * (yc - a.y), -r, r);           // across the line
    span.Limit(ux, -ux * a.x + uy * (yc - a.y), -r, length + r);  // along it
    int x0 = 0, x1 = 0;
    if (!span.Columns(band.width, x0, x1)) continue;
    const std::size_t at =
        static_cast<std::size_t>(row - band.rowBegin) * static_cast<std::size_t>(band.width);
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f - a.x, py = yc - a.y;
      const float t = std::clamp(ux * px + uy * py, 0.0f, length) / length;
      const float z = a.z + (b.z - a.z) * t;
      const std::size_t s = at + static_cast<std::size_t>(x);
      if (z - bias <= band.depth[s]) band.line[s] = 1;
    }
  }
}

std::uint32_t Channel(std::uint32_t rgb, int shift) { return (rgb >> shift) & 0xFFu; }

// Averages the band's samples into its rows of the image.
void ResolveBand(const Band& band, int samples, const PreviewMesh& mesh, const std::vector<float>& shade,
                 PreviewImage& image) {
  const int n = samples * samples;
  const bool withMask = !band.mask.empty();
  const int firstRow = band.rowBegin / samples;
  const int rows = (band.rowEnd - band.rowBegin) / samples;
  for (int oy = 0; oy < rows; ++oy) {
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(firstRow + oy) *
                                                  static_cast<std::size_t>(image.width) * image.channels;
    for (int ox = 0; ox < image.width; ++ox) {
      float sum[3] = {0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < samples; ++sy) {
        const std::size_t at =
            static_cast<std::size_t>(oy * samples + sy) * static_cast<std::size_t>(band.width) +
            static_cast<std::size_t>(ox * samples);
        for (int sx = 0; sx < samples; ++sx) {
          const std::size_t s = at + static_cast<std::size_t>(sx);
          std::uint32_t rgb = kPreviewBackground;
          float k = 1.0f;
          float c[3];
          if (band.line[s] != 0) {
            rgb = kPreviewLine;
          } else if (band.face[s] != kNoFace) {
            rgb = mesh.faceColor[band.face[s]];
            k = shade[band.face[s]];
          } else {
            if (image.channels == 3) {
              for (int i = 0; i < 3; ++i) sum[i] += static_cast<float>(Channel(rgb, 16 - 8 * i));
            }
            continue;
          }
          ++covered;
          const float m = withMask && band.line[s] == 0 ? band.mask[s] / 255.0f : 0.0f;
          for (int i = 0; i < 3; ++i) {
            const float base = static_cast<float>(Channel(rgb, 16 - 8 * i));
            const float tint = static_cast<float>(Channel(mesh.maskColor, 16 - 8 * i));
            c[i] = (base + (tint - base) * m) * k;
            sum[i] += c[i];
          }
        }
      }
      std::uint8_t* px = out + static_cast<std::size_t>(ox) * image.channels;
      if (image.channels == 3) {
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): channel values, never negative
        for (int i = 0; i < 3; ++i) px[i] = static_cast<std::uint8_t>(std::min(255.0f, sum[i] / n + 0.5f));
      } else {
        // Straight alpha: the colour of what covers the pixel, its share as alpha.
        for (int i = 0; i < 3; ++i) {
          // NOLINTNEXTLINE(bugprone-incorrect-roundings): channel values, never negative
          px[i] = covered == 0 ? 255 : static_cast<std::uint8_t>(std::min(255.0f, sum[i] / covered + 0.5f));
        }
        px[3] = static_cast<std::uint8_t>((covered * 255 + n / 2) / n);
      }
    }
  }
}

// Two-sided Lambert with an ambient floor, per face (Newell's normal, so
// polygons of any corner count and either winding shade alike).
float FaceShade(const PreviewMesh& mesh, std::size_t f, const double light[3]) {
  double n[3] = {0, 0, 0};
  const std::uint32_t begin = mesh.faceStart[f], end = mesh.faceStart[f + 1];
  const std::size_t vertexCount = mesh.VertexCount();
  for (std::uint32_t i = begin; i < end; ++i) {
    const std::uint32_t j = i + 1 < end ? i + 1 : begin;
    if (mesh.corners[i] >= vertexCount || mesh.corners[j] >= vertexCount) return kAmbient;
    const float* p = &mesh.positions[std::size_t{mesh.corners[i]} * 3];
    const float* q = &mesh.positions[std::size_t{mesh.corners[j]} * 3];
    n[0] += (double{p[1]} - q[1]) * (double{p[2]} + q[2]);
    n[1] += (double{p[2]} - q[2]) * (double{p[0]} + q[0]);
    n[2] += (double{p[0]} - q[0]) * (double{p[1]} + q[1]);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0.0) || !std::isfinite(length)) return kAmbient + kDiffuse * 0.5f;
  const double d = std::fabs(n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / length;
  return kAmbient + kDiffuse * static_cast<float>(d);
}

bool FaceIsDrawable(const PreviewMesh& mesh, std::size_t f) {
  const std::uint32_t begin = mesh.faceStart[f], end = mesh.faceStart[f + 1];
  if (end < begin + 3 || end > mesh.corners.size()) return false;
  for (std::uint32_t i = begin; i < end; ++i) {
    if (mesh.corners[i] >= mesh.VertexCount()) return false;
  }
  return true;
}

bool Render(const PreviewMesh& mesh, PreviewView view, const PreviewDrawing& d, PreviewImage& image,
            std::string& error) {
  const int ss = d.samples;
  const int sampleW = d.width * ss, sampleH = d.height * ss;
  PreviewCamera cam;
  if (!FramePreview(mesh, view, sampleW, sampleH, cam, error)) return false;

  const std::size_t vertexCount = mesh.VertexCount(), faceCount = mesh.FaceCount();
  const unsigned threads = std::max(1u, d.threads);
  auto chunk = [](std::size_t count, unsigned c) { return count * c / kChunks; };

  std::vector<ScreenVertex> screen(vertexCount);
  std::vector<float> shade(faceCount);
  const bool projected = RunPreviewTasks(kChunks, threads, [&](unsigned c) {
    for (std::size_t v = chunk(vertexCount, c); v < chunk(vertexCount, c + 1); ++v) {
      const float* p = &mesh.positions[v * 3];
      auto dot = [p](const double a[3]) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2]; };
      screen[v] = {static_cast<float>(dot(cam.right) * cam.scale + cam.offsetX),
                   static_cast<float>(cam.offsetY - dot(cam.up) * cam.scale),
                   static_cast<float>(dot(cam.forward) * cam.scale + cam.offsetDepth)};
    }
    for (std::size_t f = chunk(faceCount, c); f < chunk(faceCount, c + 1); ++f) {
      shade[f] = FaceShade(mesh, f, cam.light);
    }
  });
  if (!projected) {
    error = "out of memory";
    return false;
  }

  const int bandRows = kBandPixelRows * ss;
  Bins faceBins, lineBins;
  auto faceRows = [&](std::size_t f, int& first, int& last) {
    if (!FaceIsDrawable(mesh, f)) return false;
    float lo = kInfinity, hi = -kInfinity;
    for (std::uint32_t i = mesh.faceStart[f]; i < mesh.faceStart[f + 1]; ++i) {
      lo = std::min(lo, screen[mesh.corners[i]].y);
      hi = std::max(hi, screen[mesh.corners[i]].y);
    }
    return CoveredRows(lo, hi, sampleH, first, last);
  };
  const float r = kLineHalfWidth * static_cast<float>(ss);
  const std::size_t lineCount = mesh.lineEdges.size() / 2;
  auto lineRows = [&](std::size_t e, int& first, int& last) {
    const std::uint32_t a = mesh.lineEdges[2 * e], b = mesh.lineEdges[2 * e + 1];
    if (a >= vertexCount || b >= vertexCount) return false;
    return CoveredRows(std::min(screen[a].y, screen[b].y) - r, std::max(screen[a].y, screen[b].y) + r,
                       sampleH, first, last);
  };
  if (!BinItems(faceCount, sampleH, bandRows, threads, faceRows, faceBins) ||
      !BinItems(lineCount, sampleH, bandRows, threads, lineRows, lineBins)) {
    error = "out of memory";
    return false;
  }

  image.width = d.width;
  image.height = d.height;
  image.channels = d.transparent ? 4 : 3;
  image.pixels.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * image.channels,
                      0);
  const bool withMask = !mesh.vertexMask.empty();
  const unsigned bands = static_cast<unsigned>(faceBins.start.size() - 1);
  // One set of band buffers per thread, reused from band to band, taken
  // here so that tight memory means fewer threads rather than no picture.
  std::vector<Band> buffers(std::min(threads, bands));
  unsigned workers = 0;
  try {
    for (; workers < buffers.size(); ++workers) buffers[workers].Reset(sampleW, 0, bandRows, withMask);
  } catch (const std::bad_alloc&) {
    if (workers == 0) throw;
    buffers.resize(workers);
  }
  const bool drawn = RunPreviewTasksOnWorkers(bands, workers, [&](unsigned b, unsigned worker) {
    Band& band = buffers[worker];
    band.Reset(sampleW, static_cast<int>(b) * bandRows, std::min(sampleH, static_cast<int>(b + 1) * bandRows),
               withMask);
    for (std::uint64_t k = faceBins.start[b]; k < faceBins.start[b + 1]; ++k) {
      const std::uint32_t f = faceBins.items[k];
      const std::uint32_t begin = mesh.faceStart[f], end = mesh.faceStart[f + 1];
      const std::uint32_t c0 = mesh.corners[begin];
      const float m0 = withMask ? mesh.vertexMask[c0] : 0.0f;
      for (std::uint32_t i = begin + 1; i + 1 < end; ++i) {
        const std::uint32_t c1 = mesh.corners[i], c2 = mesh.corners[i + 1];
        DrawTriangle(screen[c0], screen[c1], screen[c2], m0, withMask ? mesh.vertexMask[c1] : 0.0f,
                     withMask ? mesh.vertexMask[c2] : 0.0f, f, band);
      }
    }
    const float bias = kLineDepthSlope * r;
    for (std::uint64_t k = lineBins.start[b]; k < lineBins.start[b + 1]; ++k) {
      const std::uint32_t e = lineBins.items[k];
      DrawLine(screen[mesh.lineEdges[std::size_t{2} * e]], screen[mesh.lineEdges[std::size_t{2} * e + 1]], r,
               bias, band);
    }
    ResolveBand(band, ss, mesh, shade, image);
  });
  if (!drawn) {
    error = "out of memory";
    return false;
  }
  return true;
}

}  // namespace

int PreviewSamplesFor(int width, int height) {
  const std::int64_t pixels = std::int64_t{width} * height;
  if (pixels <= 4LL * 1024 * 1024) return 3;
  if (pixels <= 16LL * 1024 * 1024) return 2;
  return 1;
}

bool DrawPreview(const PreviewMesh& mesh, PreviewView view, const PreviewDrawing& drawing,
                 PreviewImage& image, std::string& error) {
  try {
    return Render(mesh, view, drawing, image, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  } catch (const std::exception& e) {
    error = std::string("drawing failed: ") + e.what();
    return false;
  }
}
