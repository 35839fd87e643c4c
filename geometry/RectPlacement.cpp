// ARect placement and size: moving, sizing, pinning, grid snapping, fitting,
// alignment and mapping between frames.
#include "geometry/RawMath.h"
#include "geometry/Rect.h"
#include "system/SysHooks.h"

using namespace geometry_raw;

namespace {

// Keeps the fraction and may be negative, without the inversion report that Width makes.
AVar RawWidth(ARect const& r) { return r.right - r.left; }
AVar RawHeight(ARect const& r) { return r.bottom - r.top; }

// Half a raw span, shifted right by one with the sign.
AVar Half(AVar span) { return Raw(span.raw >> 1); }

// Clears the fraction: rounds toward minus infinity to a whole unit.
AVar WholeFloor(AVar v) {
  return Raw(static_cast<std::int32_t>(static_cast<std::uint32_t>(v.raw) & 0xFFFF0000u));
}

// Places both edges even when it returns true. Emptiness is judged on the resulting edges, not on
// w and h, so a sum that wraps also counts.
bool SizeTo(ARect& r, AVar w, AVar h) {
  r.right = r.left + w;
  r.bottom = r.top + h;
  return !(r.left < r.right && r.top < r.bottom);
}

// The offset that centres a span of size `size` starting at `start` within
// [refStart, refStart + refSize), in whole units.
AVar CentringOffset(AVar start, AVar size, AVar refStart, AVar refSize) {
  // A span of 3 starting at 0 within 0..10 gets 3.5 floored to 3 and lands on 3..6. Only the
  // offset is floored, so a fraction in start survives the move.
  return WholeFloor((refStart - start) + Half(refSize - size));
}

void CentreHorizontally(ARect& s, ARect const& ref) {
  const AVar offset = CentringOffset(s.left, RawWidth(s), ref.left, RawWidth(ref));
  s.left = s.left + offset;
  s.right = s.right + offset;
}

void CentreVertically(ARect& s, ARect const& ref) {
  const AVar offset = CentringOffset(s.top, RawHeight(s), ref.top, RawHeight(ref));
  s.top = s.top + offset;
  s.bottom = s.bottom + offset;
}

// The centring step shared by Align and AlignOutside: centres along the
// axis the other edge bits do not name; false when none is named.
bool CentreAlongEdge(ARect& s, ARect const& ref, unsigned long flags) {
  // Top and bottom bits are tested first, so flags naming edges on both axes centre horizontally
  // only; the callers then place the named edges.
  if (flags & (0x04 | 0x10)) {
    CentreHorizontally(s, ref);
    return true;
  }
  if (flags & (0x08 | 0x20)) {
    CentreVertically(s, ref);
    return true;
  }
  return false;
}

}  // namespace

void ARect::MoveTopLeftTo(AVar const& x, AVar const& y) {
  // The size must be read before left and top are overwritten.
  const AVar w = RawWidth(*this);
  const AVar h = RawHeight(*this);
  left = x;
  top = y;
  right = x + w;
  bottom = y + h;
}

void ARect::MoveTopLeftTo(APoint const& p) { MoveTopLeftTo(p.x, p.y); }

void ARect::MoveCenterTo(AVar const& x, AVar const& y) {
  const AVar w = RawWidth(*this);
  const AVar h = RawHeight(*this);
  left = x - Half(w);
  // Built from left rather than from x plus half, so an odd raw width loses nothing: with raw
  // width 5, left is x - 2 and right x + 3.
  right = left + w;
  top = y - Half(h);
  bottom = top + h;
}

void ARect::MoveCenterTo(APoint const& p) { MoveCenterTo(p.x, p.y); }

bool ARect::SetSize(ARect const& r) { return SizeTo(*this, RawWidth(r), RawHeight(r)); }
bool ARect::SetSize(APoint const& p) { return SizeTo(*this, p.x, p.y); }
bool ARect::SetSize(AVar const& w, AVar& h) { return SizeTo(*this, w, h); }
bool ARect::SetSize(AVar const& s) { return SizeTo(*this, s, s); }
// The operand type decides the unit: SetSize(2, 2) is two whole units, SetSize(2L, 2L) two raw
// steps of 1/65536.
bool ARect::SetSize(int w, int h) { return SizeTo(*this, AVar::Whole(w), AVar::Whole(h)); }
bool ARect::SetSize(int s) { return SetSize(s, s); }
bool ARect::SetSize(long w, long h) { return SizeTo(*this, Raw(Low32(w)), Raw(Low32(h))); }
bool ARect::SetSize(long s) { return SetSize(s, s); }

bool ARect::SetSize(float w, float h) {
  // The sum is formed in float and converted once, so w is not rounded to 16.16 on its own.
  right = AVar::FromFloat(left.ToFloat() + w);
  bottom = AVar::FromFloat(top.ToFloat() + h);
  return !(left < right && top < bottom);
}

bool ARect::SetSize(float s) { return SetSize(s, s); }

void ARect::Pin(ARect const& bounds) {
  // Only one side is corrected per axis, with left tested first. Within 0..10, the span -2..13
  // moves to 0..15, while 3..15 moves to -2..10. Both edges take the same shift, which keeps the
  // width.
  if (bounds.left > left) {
    const AVar shift = bounds.left - left;
    left = left + shift;
    right = right + shift;
  } else if (right > bounds.right) {
    const AVar shift = right - bounds.right;
    left = left - shift;
    right = right - shift;
  }
  if (bounds.top > top) {
    const AVar shift = bounds.top - top;
    top = top + shift;
    bottom = bottom + shift;
  } else if (bottom > bounds.bottom) {
    const AVar shift = bottom - bounds.bottom;
    top = top - shift;
    bottom = bottom - shift;
  }
}

void ARect::AlignToGrid(int s) {
  left.SnapGrow(s);
  top.SnapGrow(s);
  right.SnapShrink(s);
  bottom.SnapShrink(s);
}

AVar ARect::ResizeToFit(APoint const& box, bool floor) {
  // Measured in whole units before any edge changes, since both ratios refer to the original size.
  const std::int32_t width = Width();
  const std::int32_t height = Height();
  if (width == 0) Sys_BreakToDebugger();
  if (height == 0) Sys_BreakToDebugger();
  if (box.x.raw == 0) Sys_BreakToDebugger();
  if (box.y.raw == 0) Sys_BreakToDebugger();
  const AVar sx = (box.x - 2) / width;
  const AVar sy = (box.y - 2) / height;
  // The smaller ratio fits both axes: a 100 by 50 rectangle in a 52 by 52 box has ratios 0.5 and
  // 1, so 0.5 is used and the size becomes 50 by 25.
  const AVar s = sx < sy ? sx : sy;
  left = AVar_FixedMultiply(left, s);
  right = AVar_FixedMultiply(right, s);
  bottom = AVar_FixedMultiply(bottom, s);
  top = AVar_FixedMultiply(top, s);
  if (floor) Floor();
  return s;
}

void ARect::Align(ARect const& ref, unsigned long flags, int margin) {
  const AVar w = RawWidth(*this);
  const AVar h = RawHeight(*this);
  // CentreAlongEdge moves the rectangle as part of this test. When an edge bit is set too, control
  // goes on to the edge steps below; with 0x02 alone both axes are centred here and margin is not
  // used.
  if ((flags & 0x02) && !CentreAlongEdge(*this, ref, flags)) {
    top = ref.top + WholeFloor(Half(RawHeight(ref) - h));
    bottom = top + h;
    left = ref.left + WholeFloor(Half(RawWidth(ref) - w));
    right = left + w;
    return;
  }
  if (flags & 0x04) {
    bottom = ref.top + h;
    top = ref.top + margin;
  } else if (flags & 0x10) {
    top = ref.bottom - h;
    bottom = ref.bottom - margin;
  }
  // The two axes are handled separately, so one bit from each selects a corner. Within an axis
  // 0x08 wins over 0x20, as 0x04 does over 0x10 above.
  if (flags & 0x08) {
    left = ref.right - w;
    right = ref.right - margin;
  } else if (flags & 0x20) {
    right = ref.left + w;
    left = ref.left + margin;
  }
}

void ARect::AlignOutside(ARect const& ref, unsigned long flags, int margin) {
  const AVar w = RawWidth(*this);
  const AVar h = RawHeight(*this);
  // Outside placement needs a side to go to, so 0x02 without an edge bit is reported and the
  // rectangle stays where it was.
  if ((flags & 0x02) && !CentreAlongEdge(*this, ref, flags)) {
    Sys_BreakToDebugger();
    return;
  }
  if (flags & 0x04) {
    // The margin shifts both edges and the height is kept: with ref.top 20, height 10 and margin 2
    // the result is 8..18.
    top = ref.top - h - margin;
    bottom = ref.top - margin;
  } else if (flags & 0x10) {
    top = ref.bottom + margin;
    bottom = ref.bottom + h + margin;
  }
  if (flags & 0x08) {
    left = ref.right + margin;
    right = ref.right + w + margin;
  } else if (flags & 0x20) {
    left = ref.left - w - margin;
    right = ref.left - margin;
  }
}

void ARect::MapRect(ARect const& r, ARect const& from, ARect const& to) {
  // An empty source frame has a zero or negative span and gives no usable scale, so the result is
  // set to all zeros. The target frame may be empty.
  if (from.IsEmpty()) {
    Sys_BreakToDebugger();
    Set(Raw(0), Raw(0), Raw(0), Raw(0));
    return;
  }
  // Frames of equal size need only a shift, which avoids the rounding of the fixed divide and
  // multiply.
  if (from.Size() == to.Size()) {
    left = r.left - from.left + to.left;
    top = r.top - from.top + to.top;
    right = r.right - from.right + to.right;
    bottom = r.bottom - from.bottom + to.bottom;
    return;
  }
  const AVar sx = AVar_FixedDivide(RawWidth(to), RawWidth(from));
  const AVar sy = AVar_FixedDivide(RawHeight(to), RawHeight(from));
  left = to.left + AVar_FixedMultiply(sx, r.left - from.left);
  // The right edge is measured from the right edge of the frame, so a rectangle equal to from
  // lands exactly on to even when sx was rounded. From 0..100 to 0..50, the span 20..60 gives left
  // 0 + 10 and right 50 - 20 = 30.
  right = to.right + AVar_FixedMultiply(sx, r.right - from.right);
  top = to.top + AVar_FixedMultiply(sy, r.top - from.top);
  bottom = to.bottom + AVar_FixedMultiply(sy, r.bottom - from.bottom);
}
