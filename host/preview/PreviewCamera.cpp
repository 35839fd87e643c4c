#include "host/preview/PreviewCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Of the sample area, this fraction stays free on each side.
constexpr double kMargin = 0.06;
// Extents this small against the largest one count as zero: float
// coordinates carry about seven digits.
constexpr double kFlat = 1e-6;

struct Axes {
  double right[3], up[3], forward[3];
};

void Normalize(double v[3]) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) v[i] /= n;
}

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// OBJ models face +z with +y up; "left" looks from -x, as modelling tools
// name their side views.
Axes ViewAxes(PreviewView view) {
  Axes a{};
  double forward[3] = {0, 0, -1}, up[3] = {0, 1, 0};
  switch (view) {
    case PreviewView::kFront:
      break;
    case PreviewView::kBack:
      forward[2] = 1;
      break;
    case PreviewView::kLeft:
      forward[0] = 1, forward[2] = 0;
      break;
    case PreviewView::kRight:
      forward[0] = -1, forward[2] = 0;
      break;
    case PreviewView::kTop:
      forward[1] = -1, forward[2] = 0, up[1] = 0, up[2] = -1;
      break;
    case PreviewView::kBottom:
      forward[1] = 1, forward[2] = 0, up[1] = 0, up[2] = 1;
      break;
    case PreviewView::kIso: {
      // From the front, the right and above.
      forward[0] = forward[1] = forward[2] = -1;
      Normalize(forward);
      const double d = up[1] * forward[1];
      for (int i = 0; i < 3; ++i) up[i] -= d * forward[i];
      Normalize(up);
      break;
    }
  }
  std::copy(forward, forward + 3, a.forward);
  std::copy(up, up + 3, a.up);
  Cross(a.forward, a.up, a.right);
  return a;
}

double Dot(const double a[3], const float* p) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2]; }

}  // namespace

std::optional<PreviewView> ParsePreviewView(std::string_view name) {
  static constexpr std::pair<std::string_view, PreviewView> kNames[] = {
      {"front", PreviewView::kFront}, {"back", PreviewView::kBack}, {"left", PreviewView::kLeft},
      {"right", PreviewView::kRight}, {"top", PreviewView::kTop},   {"bottom", PreviewView::kBottom},
      {"iso", PreviewView::kIso},
  };
  for (const auto& [n, v] : kNames) {
    if (n == name) return v;
  }
  return std::nullopt;
}

namespace {

// False with a message unless the mesh has vertices and faces and every
// coordinate is a finite number.
bool CheckCoordinates(const PreviewMesh& mesh, std::string& error) {
  if (mesh.VertexCount() == 0) {
    error = "the model has no vertices";
    return false;
  }
  if (mesh.FaceCount() == 0) {
    error = "the model has no faces";
    return false;
  }
  for (std::size_t v = 0; v < mesh.VertexCount(); ++v) {
    const float* p = &mesh.positions[v * 3];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      error = "vertex " + std::to_string(v + 1) + " has a coordinate that is not a finite number";
      return false;
    }
  }
  return true;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The extents of the vertices that faces use, along the model's axes and
// along the view's right, up and forward. Only those vertices count: a
// stray point must not shrink the model.
struct Extents {
  double lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
  double viewLo[3] = {kInf, kInf, kInf}, viewHi[3] = {-kInf, -kInf, -kInf};

  void Add(const float* p, const Axes& axes) {
    const double s[3] = {Dot(axes.right, p), Dot(axes.up, p), Dot(axes.forward, p)};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], double{p[i]});
      hi[i] = std::max(hi[i], double{p[i]});
      viewLo[i] = std::min(viewLo[i], s[i]);
      viewHi[i] = std::max(viewHi[i], s[i]);
    }
  }
};

Extents UsedExtents(const PreviewMesh& mesh, const Axes& axes) {
  std::vector<bool> used(mesh.VertexCount(), false);
  for (const std::uint32_t c : mesh.corners) {
    if (c < used.size()) used[c] = true;
  }
  Extents e;
  for (std::size_t v = 0; v < used.size(); ++v) {
    if (used[v]) e.Add(&mesh.positions[v * 3], axes);
  }
  return e;
}

// False with a message when the used vertices span no area in this view.
bool CheckSpan(const Extents& e, std::string& error) {
  if (!(e.lo[0] <= e.hi[0])) {
    error = "the model's faces use no vertex";
    return false;
  }
  const double largest = std::max({e.hi[0] - e.lo[0], e.hi[1] - e.lo[1], e.hi[2] - e.lo[2]});
  int flatAxes = 0;
  for (int i = 0; i < 3; ++i) flatAxes += (e.hi[i] - e.lo[i]) <= largest * kFlat ? 1 : 0;
  if (largest == 0.0 || flatAxes >= 2) {
    error = largest == 0.0 ? "all vertices lie on one point: nothing to frame"
                           : "all vertices lie on one line: nothing to frame";
    return false;
  }
  if (e.viewHi[0] - e.viewLo[0] <= largest * kFlat || e.viewHi[1] - e.viewLo[1] <= largest * kFlat) {
    error =
        "in this view the faces cover no area (all on one line, or a plane seen edge-on): choose another "
        "--view";
    return false;
  }
  return true;
}

}  // namespace

bool FramePreview(const PreviewMesh& mesh, PreviewView view, int width, int height, PreviewCamera& camera,
                  std::string& error) {
  if (!CheckCoordinates(mesh, error)) return false;
  const Axes axes = ViewAxes(view);
  const Extents e = UsedExtents(mesh, axes);
  if (!CheckSpan(e, error)) return false;
  const double usableW = width * (1.0 - 2 * kMargin), usableH = height * (1.0 - 2 * kMargin);
  camera.scale = std::min(usableW / (e.viewHi[0] - e.viewLo[0]), usableH / (e.viewHi[1] - e.viewLo[1]));
  std::copy(axes.right, axes.right + 3, camera.right);
  std::copy(axes.up, axes.up + 3, camera.up);
  std::copy(axes.forward, axes.forward + 3, camera.forward);
  camera.offsetX = width * 0.5 - (e.viewLo[0] + e.viewHi[0]) * 0.5 * camera.scale;
  camera.offsetY = height * 0.5 + (e.viewLo[1] + e.viewHi[1]) * 0.5 * camera.scale;
  camera.offsetDepth = -e.viewLo[2] * camera.scale;
  // The key light comes from above, a little to the left, over the viewer's
  // shoulder.
  for (int i = 0; i < 3; ++i) {
    camera.light[i] = -0.25 * axes.right[i] + 0.45 * axes.up[i] - 0.86 * axes.forward[i];
  }
  Normalize(camera.light);
  return true;
}
