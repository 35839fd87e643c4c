// ARect set operations: union, intersection, joining, subtraction and the
// paired clipping of corresponding rectangles.
#include <algorithm>

#include "geometry/RawMath.h"
#include "geometry/Rect.h"
#include "system/SysHooks.h"

using namespace geometry_raw;

void ARect::Union(AVar x, AVar y) {
  // An all-zero rectangle has not been set yet.
  if (left.raw == 0 && top.raw == 0 && right.raw == 0 && bottom.raw == 0) {
    // The first point becomes a box of no size: (3,4) gives 3,4,3,4, and a following (1,9) widens
    // it to 1,4,3,9.
    Set(x, y, x, y);
    return;
  }
  if (x < left) {
    left = x;
  } else if (x > right) {
    right = x;
  }
  if (y < top) {
    top = y;
  } else if (y > bottom) {
    bottom = y;
  }
}

void ARect::Union(APoint const& p) { Union(p.x, p.y); }

void ARect::Union(APoint3D const& p) { Union(p.x, p.y); }

void ARect::Union(ARect const& r) {
  // Empty rectangles are left out on either side, so that their edges cannot stretch the result
  // towards a place that holds no area.
  if (r.IsEmpty()) return;
  if (IsEmpty()) {
    Set(r);
    return;
  }
  left = std::min(left, r.left);
  top = std::min(top, r.top);
  right = std::max(right, r.right);
  bottom = std::max(bottom, r.bottom);
}

ARect& ARect::operator&=(ARect const& r) {
  // Both operands must have their edges in order; an inverted one is reported, but the
  // intersection is still carried out.
  if (r.left > r.right) Sys_BreakToDebugger();
  if (r.top > r.bottom) Sys_BreakToDebugger();
  if (left > right) Sys_BreakToDebugger();
  if (top > bottom) Sys_BreakToDebugger();
  const AVar rLeft = r.left;
  const AVar rTop = r.top;
  // The larger near edges and the smaller far edges bound the common part. For 0..10 and 20..30
  // this gives left 20 and right 10, which the collapse below turns into 20..20.
  left = std::max(left, r.left);
  top = std::max(top, r.top);
  right = std::min(right, r.right);
  bottom = std::min(bottom, r.bottom);
  // A void intersection collapses onto r's left or top edge.
  if (right < left) left = right = rLeft;
  if (bottom < top) top = bottom = rTop;
  return *this;
}

// Cuts to the area from the origin to p. Unlike the rectangle form it does not collapse a void
// result: left 5 with p.x 3 ends with right below left.
ARect& ARect::operator&=(APoint const& p) {
  left = std::max(left, Raw(0));
  top = std::max(top, Raw(0));
  right = std::min(right, p.x);
  bottom = std::min(bottom, p.y);
  return *this;
}

// Merges r only when the two together form an exact rectangle, that is, they agree on one axis and
// meet edge to edge on the other. So 0,0,10,5 and 10,0,20,5 become 0,0,20,5. Overlapping or
// separate rectangles give false and leave this one unchanged.
bool ARect::Join(ARect const& r) {
  if (top == r.top && bottom == r.bottom) {
    if (left == r.right) {
      left = r.left;
    } else if (right == r.left) {
      right = r.right;
    } else {
      return false;
    }
    return true;
  }
  if (left != r.left || right != r.right) return false;
  if (top == r.bottom) {
    top = r.top;
  } else if (r.top == bottom) {
    bottom = r.bottom;
  } else {
    return false;
  }
  return true;
}

// Writes the parts of src outside cutArea to out, which needs room for four, and returns their
// number; 0 means src was covered. Cutting 3,3,6,6 from 0,0,10,10 gives the strips 0,6,10,10 and
// 0,0,10,3, then the sides 6,3,10,6 and 0,3,3,6.
int ARect::RemoveRect(ARect const& cutArea, ARect const& src, ARect* out) {
  // Copies, so that out may overlap either argument.
  const ARect cut = cutArea;
  ARect w = src;
  // Rectangles that only share an edge do not overlap, so src comes back whole.
  if (cut.right <= src.left || cut.left >= src.right || cut.bottom <= src.top || cut.top >= src.bottom) {
    out[0] = w;
    return 1;
  }
  int n = 0;
  if (cut.bottom < w.bottom) {
    out[n++].Set(w.left, cut.bottom, w.right, w.bottom);
    // w shrinks after each piece, so the next one starts from what remains and no two pieces
    // overlap.
    w.bottom = cut.bottom;
  }
  if (cut.top > w.top) {
    out[n++].Set(w.left, w.top, w.right, cut.top);
    w.top = cut.top;
  }
  if (cut.right < w.right) {
    out[n++].Set(cut.right, w.top, w.right, w.bottom);
    w.right = cut.right;
  }
  if (cut.left > w.left) {
    out[n++].Set(w.left, w.top, cut.left, w.bottom);
    w.left = cut.left;
  }
  // What is left lies inside cut, unless the pieces missed something.
  if (w.left < cut.left || w.top < cut.top || w.right > cut.right || w.bottom > cut.bottom) {
    Sys_BreakToDebugger();
  }
  return n;
}

namespace {

// Moves the edges of `inside` (and the same edges of `partner`) so that
// `inside` lies within clip.
void ClipPairAgainst(ARect& inside, ARect& partner, ARect const& clip) {
  // d is how far the edge must move. Only inward moves are made, and the partner's edge gets the
  // same d, so the two stay equal in size and matched point for point.
  AVar d = clip.left - inside.left;
  if (d.raw > 0) {
    inside.left = inside.left + d;
    partner.left = partner.left + d;
  }
  d = clip.right - inside.right;
  if (d.raw < 0) {
    inside.right = inside.right + d;
    partner.right = partner.right + d;
  }
  d = clip.top - inside.top;
  if (d.raw > 0) {
    inside.top = inside.top + d;
    partner.top = partner.top + d;
  }
  d = clip.bottom - inside.bottom;
  if (d.raw < 0) {
    inside.bottom = inside.bottom + d;
    partner.bottom = partner.bottom + d;
  }
}

// A rectangle wholly outside its clip comes out with crossed edges; this gives it zero width or
// height at its left or top edge.
void UninvertEdges(ARect& r) {
  if (r.left > r.right) r.right = r.left;
  if (r.top > r.bottom) r.bottom = r.top;
}

}  // namespace

void ClipRects(ARect& a, ARect const& aClip, ARect& b, ARect const& bClip) {
  // Corresponding rectangles must be equal in size. If they are not, the mismatch is reported and
  // no clipping is done.
  if ((a.right - a.left) != (b.right - b.left) || (a.bottom - a.top) != (b.bottom - b.top)) {
    Sys_BreakToDebugger();
  } else {
    ClipPairAgainst(a, b, aClip);
    // The second pass can only move a's edges further inward, so a still lies within aClip
    // afterwards. With a at 0..10, b at 50..60 and aClip starting at 2, the left edges become 2
    // and 52.
    ClipPairAgainst(b, a, bClip);
  }
  UninvertEdges(a);
  UninvertEdges(b);
  if (a.Width() != b.Width() || a.Height() != b.Height()) Sys_BreakToDebugger();
}
