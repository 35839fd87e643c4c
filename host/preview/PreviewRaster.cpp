/*
 * Turns a mesh into an image through passes that run in order, each needing the results of the one
 * before. Render frames the camera, ProjectAndShade fills screen positions and face shades,
 * BinFacesAndLines lists which faces and edges touch each band, and DrawBands draws the bands and
 * reduces them to pixels. Frame carries the shared state; the parallel passes write to separate
 * elements of it, and by the time bands are drawn it is read-only. Failures come back as false
 * with a message, and DrawPreview turns exceptions into the same form.
 */
#include "host/preview/PreviewRaster.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "host/preview/PreviewBand.h"
#include "host/preview/PreviewColors.h"
#include "host/preview/PreviewThreads.h"

namespace {

constexpr int kBandPixelRows = 16;  // output rows one task draws
constexpr float kAmbient = 0.45f;   // no face gets darker than this, whatever its winding
// Ambient and diffuse add up to 1, so a face square to the light keeps its full colour.
constexpr float kDiffuse = 0.55f;
constexpr float kLineHalfWidth = 0.8f;  // output pixels
// How far behind the surface a line may lie and still show: the faces that
// border an edge rise toward the camera within the line's width.
constexpr float kLineDepthSlope = 3.0f;
// Slice c covers count * c / kChunks up to count * (c + 1) / kChunks, so the slices meet without
// gap or overlap; of 100 items, slice 1 takes items 1 and 2.
constexpr unsigned kChunks = 64;  // slices of the vertex, face and edge lists for the parallel passes
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The items (faces or edges) that touch each band, in ascending item order.
struct Bins {
  // Band b owns items[start[b]] up to, not including, items[start[b + 1]]; the extra last entry
  // closes the final band.
  std::vector<std::uint64_t> start;  // bands + 1
  std::vector<std::uint32_t> items;
};

// Sorts count items into bands of bandRows sample rows with a counting sort
// spread over the threads. rowsOf(i, first, last) gives an item's rows.
template <typename RowsOf>
bool BinItems(std::size_t count, int sampleRows, int bandRows, unsigned threads, const RowsOf& rowsOf,
              Bins& bins) {
  // Rounded up so a partial last band is kept: 300 sample rows in bands of 48 make 7 bands.
  const auto bands = static_cast<std::size_t>((sampleRows + bandRows - 1) / bandRows);
  // At least one slice even for an empty list, so that slots has a row to point at.
  const auto chunks = static_cast<unsigned>(std::min<std::size_t>(kChunks, std::max<std::size_t>(count, 1)));
  std::vector<std::uint64_t> slots(static_cast<std::size_t>(chunks) * bands, 0);
  auto forEachBand = [&](unsigned c, auto&& action) {
    std::uint64_t* row = &slots[std::size_t{c} * bands];
    for (std::size_t i = count * c / chunks; i < count * (c + 1) / chunks; ++i) {
      int first = 0, last = 0;
      if (!rowsOf(i, first, last)) continue;
      // last is inclusive, and an item is listed in every band it reaches: rows 40 to 100 with 48
      // rows per band go into bands 0, 1 and 2.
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
      std::uint64_t& slot = slots[std::size_t{c} * bands + b];
      const std::uint64_t n = slot;
      // Each count is replaced by the position where that slice starts writing in this band. With
      // counts 3 and 2 in band 0 and 1 and 4 in band 1, the slots become 0, 3 and 5, 6, and start
      // becomes 0, 5, 10. Going through slices in order within a band is what keeps its items
      // ascending.
      slot = total;
      total += n;
    }
  }
  bins.start[bands] = total;
  bins.items.resize(total);
  return RunPreviewTasks(chunks, threads, [&](unsigned c) {
    // Each slice advances only its own slots and writes only the range reserved for it, so the
    // threads need no lock.
    forEachBand(c,
                [&](std::uint64_t& at, std::size_t i) { bins.items[at++] = static_cast<std::uint32_t>(i); });
  });
}

// Two-sided Lambert with an ambient floor, per face (Newell's normal, so
// polygons of any corner count and either winding shade alike).
float FaceShade(const PreviewMesh& mesh, std::size_t f, const double (&light)[3]) {
  double n[3] = {0, 0, 0};
  const std::uint32_t begin = mesh.faceStart[f], end = mesh.faceStart[f + 1];
  const std::size_t vertexCount = mesh.VertexCount();
  for (std::uint32_t i = begin; i < end; ++i) {
    const std::uint32_t j = i + 1 < end ? i + 1 : begin;
    // BinFacesAndLines leaves out a face with such a corner, so this value is never seen.
    if (mesh.corners[i] >= vertexCount || mesh.corners[j] >= vertexCount) return kAmbient;
    const float* p = &mesh.positions[std::size_t{mesh.corners[i]} * 3];
    const float* q = &mesh.positions[std::size_t{mesh.corners[j]} * 3];
    n[0] += (double{p[1]} - q[1]) * (double{p[2]} + q[2]);
    n[1] += (double{p[2]} - q[2]) * (double{p[0]} + q[0]);
    n[2] += (double{p[0]} - q[0]) * (double{p[1]} + q[1]);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A face without area, or with coordinates that are not finite, has no usable normal and gets
  // the middle shade, 0.725. The negated comparison also catches NaN.
  if (!(length > 0.0) || !std::isfinite(length)) return kAmbient + kDiffuse * 0.5f;
  // The absolute value makes both sides of a face shade alike. Dividing by the normal's length
  // alone gives a cosine only if light has unit length.
  const double d = std::fabs(n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / length;
  return kAmbient + kDiffuse * static_cast<float>(d);
}

// Decides which faces enter the bins. DrawBand indexes corners and screen positions without
// further checks, so it depends on this test.
bool FaceIsDrawable(const PreviewMesh& mesh, std::size_t f) {
  const std::uint32_t begin = mesh.faceStart[f], end = mesh.faceStart[f + 1];
  if (end < begin + 3 || end > mesh.corners.size()) return false;
  for (std::uint32_t i = begin; i < end; ++i) {
    if (mesh.corners[i] >= mesh.VertexCount()) return false;
  }
  return true;
}

// What the passes share: the mesh, the camera's projection of it, the
// sample grid and the threads.
struct Frame {
  // Both references are borrowed and must outlive the frame.
  const PreviewMesh& mesh;
  const PreviewDrawing& drawing;
  unsigned threads;
  int sampleW, sampleH, bandRows;
  float lineHalfWidth;  // samples
  bool withMask;
  std::vector<ScreenVertex> screen;
  std::vector<float> shade;
  Bins faces, lines;
};

bool ProjectAndShade(Frame& fr, const PreviewCamera& cam) {
  const std::size_t vertexCount = fr.mesh.VertexCount(), faceCount = fr.mesh.FaceCount();
  // Both arrays get their full size before the tasks start, so each task only fills in its own
  // elements.
  fr.screen.resize(vertexCount);
  fr.shade.resize(faceCount);
  return RunPreviewTasks(kChunks, fr.threads, [&](unsigned c) {
    for (std::size_t v = vertexCount * c / kChunks; v < vertexCount * (c + 1) / kChunks; ++v) {
      const float* p = &fr.mesh.positions[v * 3];
      auto dot = [p](const double(&a)[3]) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2]; };
      fr.screen[v] = {static_cast<float>(dot(cam.right) * cam.scale + cam.offsetX),
                      static_cast<float>(cam.offsetY - dot(cam.up) * cam.scale),
                      static_cast<float>(dot(cam.forward) * cam.scale + cam.offsetDepth)};
    }
    for (std::size_t f = faceCount * c / kChunks; f < faceCount * (c + 1) / kChunks; ++f) {
      fr.shade[f] = FaceShade(fr.mesh, f, cam.light);
    }
  });
}

bool BinFacesAndLines(Frame& fr) {
  const PreviewMesh& mesh = fr.mesh;
  auto faceRows = [&](std::size_t f, int& first, int& last) {
    if (!FaceIsDrawable(mesh, f)) return false;
    float lo = kInfinity, hi = -kInfinity;
    for (std::uint32_t i = mesh.faceStart[f]; i < mesh.faceStart[f + 1]; ++i) {
      lo = std::min(lo, fr.screen[mesh.corners[i]].y);
      hi = std::max(hi, fr.screen[mesh.corners[i]].y);
    }
    return PreviewCoveredRows(lo, hi, fr.sampleH, first, last);
  };
  const float r = fr.lineHalfWidth;
  // An edge is widened by the line's half width, so a band that only the line's border reaches
  // still draws its share. Edges naming a vertex that does not exist are left out here, as
  // DrawBand does not check again.
  auto lineRows = [&](std::size_t e, int& first, int& last) {
    const std::uint32_t a = mesh.lineEdges[2 * e], b = mesh.lineEdges[2 * e + 1];
    if (a >= fr.screen.size() || b >= fr.screen.size()) return false;
    const float lo = std::min(fr.screen[a].y, fr.screen[b].y), hi = std::max(fr.screen[a].y, fr.screen[b].y);
    return PreviewCoveredRows(lo - r, hi + r, fr.sampleH, first, last);
  };
  return BinItems(mesh.FaceCount(), fr.sampleH, fr.bandRows, fr.threads, faceRows, fr.faces) &&
         BinItems(mesh.lineEdges.size() / 2, fr.sampleH, fr.bandRows, fr.threads, lineRows, fr.lines);
}

void DrawBand(const Frame& fr, unsigned b, PreviewBand& band, PreviewImage& image) {
  const PreviewMesh& mesh = fr.mesh;
  band.Reset(fr.sampleW, static_cast<int>(b) * fr.bandRows,
             std::min(fr.sampleH, static_cast<int>(b + 1) * fr.bandRows), fr.withMask);
  // Without a matching mask vertexMask must not be indexed, so each vertex then counts as
  // unmasked.
  auto maskOf = [&](std::uint32_t v) { return fr.withMask ? static_cast<float>(mesh.vertexMask[v]) : 0.0f; };
  for (std::uint64_t k = fr.faces.start[b]; k < fr.faces.start[b + 1]; ++k) {
    const std::uint32_t f = fr.faces.items[k];
    const std::uint32_t begin = mesh.faceStart[f], end = mesh.faceStart[f + 1];
    const std::uint32_t c0 = mesh.corners[begin];
    // The polygon is split into a fan around its first corner: corners a, b, c, d give the
    // triangles a, b, c and a, c, d. All of them carry the face's index f.
    for (std::uint32_t i = begin + 1; i + 1 < end; ++i) {
      const std::uint32_t c1 = mesh.corners[i], c2 = mesh.corners[i + 1];
      const ScreenVertex corners[3] = {fr.screen[c0], fr.screen[c1], fr.screen[c2]};
      const float masks[3] = {maskOf(c0), maskOf(c1), maskOf(c2)};
      DrawPreviewTriangle(corners, masks, f, band);
    }
  }
  // Lines come after all faces of the band, because they are tested against the finished surface.
  // At 3 samples per pixel side the half width is 2.4 samples and the depth tolerance 7.2.
  for (std::uint64_t k = fr.lines.start[b]; k < fr.lines.start[b + 1]; ++k) {
    const std::uint32_t e = fr.lines.items[k];
    DrawPreviewLine(fr.screen[mesh.lineEdges[std::size_t{2} * e]],
                    fr.screen[mesh.lineEdges[std::size_t{2} * e + 1]], fr.lineHalfWidth,
                    kLineDepthSlope * fr.lineHalfWidth, band);
  }
  const PreviewBandColors colors{mesh.faceColor, fr.shade, mesh.maskColor, kPreviewLine, kPreviewBackground};
  ResolvePreviewBand(band, fr.drawing.samples, colors, image);
}

bool DrawBands(const Frame& fr, PreviewImage& image) {
  const PreviewDrawing& d = fr.drawing;
  image.width = d.width;
  image.height = d.height;
  image.channels = d.transparent ? 4 : 3;
  image.pixels.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) *
                          static_cast<std::size_t>(image.channels),
                      0);
  const auto bands = static_cast<unsigned>(fr.faces.start.size() - 1);
  // One set of band buffers per thread, reused from band to band, taken
  // here so that tight memory means fewer threads rather than no picture.
  std::vector<PreviewBand> buffers(std::min(fr.threads, bands));
  // Counts the buffers that were allocated in full; this becomes the number of workers.
  unsigned workers = 0;
  try {
    for (; workers < buffers.size(); ++workers)
      buffers[workers].Reset(fr.sampleW, 0, fr.bandRows, fr.withMask);
  } catch (const std::bad_alloc&) {
    // Not even one band fits in memory, so DrawPreview's handler reports the failure.
    if (workers == 0) throw;
    buffers.resize(workers);
  }
  return RunPreviewTasksOnWorkers(
      bands, workers, [&](unsigned b, unsigned worker) { DrawBand(fr, b, buffers[worker], image); });
}

bool Render(const PreviewMesh& mesh, PreviewView view, const PreviewDrawing& d, PreviewImage& image,
            std::string& error) {
  const int ss = d.samples;
  // The initialisers follow Frame's member order, so a member added or moved there needs the same
  // change here. Sizes are in samples, which keeps a band at 16 output rows for every
  // supersampling.
  Frame fr{mesh,
           d,
           std::max(1u, d.threads),
           d.width * ss,
           d.height * ss,
           kBandPixelRows * ss,
           kLineHalfWidth * static_cast<float>(ss),
           // A mask that does not match the vertices is not drawn rather than read out of bounds.
           !mesh.vertexMask.empty() && mesh.vertexMask.size() == mesh.VertexCount(),
           {},
           {},
           {},
           {}};
  PreviewCamera cam;
  if (!FramePreview(mesh, view, fr.sampleW, fr.sampleH, cam, error)) return false;
  if (mesh.faceColor.size() != mesh.FaceCount()) {
    error = "the faces have no colours";
    return false;
  }
  // The short-circuit keeps a later pass from running on incomplete results; a failure in
  // DrawBands can leave image partly drawn.
  if (!ProjectAndShade(fr, cam) || !BinFacesAndLines(fr) || !DrawBands(fr, image)) {
    error = "out of memory";
    return false;
  }
  return true;
}

}  // namespace

int PreviewSamplesFor(int width, int height) {
  // Multiplied in 64 bits, as the product of two int sides can exceed an int. An image of 4096 x
  // 4096 is exactly 16 megapixels and still gets 2.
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
