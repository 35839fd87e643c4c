// Bounding boxes of points, plain and clipped.
#include <algorithm>
#include <initializer_list>

#include "geometry/Rect.h"
#include "system/SysHooks.h"

namespace {

// Grows box to take in (x, y); right and bottom become the largest
// coordinates themselves.
void TakeIn(ARect& box, AVar x, AVar y) {
  // The else-if is enough because callers start box on one point, so left <= right and top <=
  // bottom hold from the start and a coordinate can lie beyond one side only.
  if (x < box.left) {
    box.left = x;
  } else if (x > box.right) {
    box.right = x;
  }
  if (y < box.top) {
    box.top = y;
  } else if (y > box.bottom) {
    box.bottom = y;
  }
}

template <class Point>
void BoundingBox(ARect& box, Point const* points, int count) {
  // Zero points have no box; the rectangle keeps what it had.
  if (count < 1) {
    // An empty list is reported as a caller's mistake, and the return keeps points[0] from being
    // read.
    Sys_BreakToDebugger();
    return;
  }
  // Starting from the first point, not from zeros, keeps the origin out of the box: (5,5) and
  // (8,6) give 5,5,8,6.
  box.Set(points[0].x, points[0].y, points[0].x, points[0].y);
  for (int i = 1; i < count; ++i) TakeIn(box, points[i].x, points[i].y);
}

}  // namespace

void ARect::PointsUnion(APoint const* points, int count) { BoundingBox(*this, points, count); }

void ARect::PointsUnion(APoint3D const* points, int count) { BoundingBox(*this, points, count); }

void ARect::PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4) {
  Set(p1->x, p1->y, p1->x, p1->y);
  for (APoint3D const* p : {p2, p3, p4}) TakeIn(*this, p->x, p->y);
}

// Sets this rectangle to the points' box cut to clip, and returns whether any area is left.
// Touching edges do not count as overlap. The early returns leave the later edges unset, so the
// rectangle has meaning only after true.
bool ARect::PointsUnion_DEBUG(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                              ARect const* clip) {
  const std::initializer_list<AVar> xs{p1->x, p2->x, p3->x, p4->x};
  const std::initializer_list<AVar> ys{p1->y, p2->y, p3->y, p4->y};
  left = std::min(xs);
  if (left >= clip->right) return false;
  right = std::max(xs);
  if (clip->left >= right) return false;
  top = std::min(ys);
  if (top >= clip->bottom) return false;
  bottom = std::max(ys);
  if (clip->top >= bottom) return false;
  left = std::max(left, clip->left);
  top = std::max(top, clip->top);
  right = std::min(right, clip->right);
  bottom = std::min(bottom, clip->bottom);
  // Still needed after the four tests: points on one vertical line at x = 3 pass them for a clip
  // from 0 to 10, yet have no width.
  return left < right && top < bottom;
}

bool ARect::PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                        ARect const* clip) {
  // The same answer is worked out a second way, by box and then intersection, and compared. After
  // false only emptiness is compared, since the edges may be half set.
  ARect check;
  check.PointsUnion(p1, p2, p3, p4);
  check &= *clip;
  const bool result = PointsUnion_DEBUG(p1, p2, p3, p4, clip);
  if (!result && !check.IsEmpty()) Sys_BreakToDebugger();
  if (result && !(check == *this)) Sys_BreakToDebugger();
  return result;
}

bool ARect::PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, ARect const* clip) {
  // Naming p1 twice changes no minimum or maximum, so three points can use the four-point form.
  return PointsUnion(p1, p1, p2, p3, clip);
}
