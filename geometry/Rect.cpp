/*
 * Fills an ARect from raw, whole-unit or float edges, converts it to and from integer rectangles
 * and points, and measures it. The Set overloads and both assignments turn their operands into
 * AVar and end in the four-AVar Set, which stores the edges without ordering them. Integer
 * measures drop the fraction of each edge before subtracting, while Size subtracts the raw edges.
 */
#include "geometry/Rect.h"

#include <initializer_list>

#include "system/SysHooks.h"

namespace {

void CheckNotInverted(ARect const& r) {
  if (r.IsInverted()) Sys_BreakToDebugger();
}

}  // namespace

ARect& ARect::Set(AVar const& l, AVar const& t, AVar const& r, AVar const& b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
  return *this;
}

ARect& ARect::Set(ARect const& other) { return Set(other.left, other.top, other.right, other.bottom); }

ARect& ARect::Set(long l, long t, long r, long b) {
  return Set(AVar::FromRaw(static_cast<std::int32_t>(l)), AVar::FromRaw(static_cast<std::int32_t>(t)),
             AVar::FromRaw(static_cast<std::int32_t>(r)), AVar::FromRaw(static_cast<std::int32_t>(b)));
}

ARect& ARect::Set(int l, int t, int r, int b) {
  return Set(AVar::Whole(l), AVar::Whole(t), AVar::Whole(r), AVar::Whole(b));
}

ARect& ARect::Set(float l, float t, float r, float b) {
  return Set(AVar::FromFloat(l), AVar::FromFloat(t), AVar::FromFloat(r), AVar::FromFloat(b));
}

// The 32-bit fields select the int overload; passed as long they would be taken as raw values.
ARect& ARect::operator=(IRect const& r) { return Set(r.left, r.top, r.right, r.bottom); }

ARect& ARect::operator=(APoint const& p) { return Set(AVar::Whole(0), AVar::Whole(0), p.x, p.y); }

ARect::operator IRect() const {
  return IRect{left.IntegerPart(), top.IntegerPart(), right.IntegerPart(), bottom.IntegerPart()};
}

ARect::operator APoint() const {
  return APoint(right.IntegerPart() - left.IntegerPart(), bottom.IntegerPart() - top.IntegerPart());
}

ARect::operator IPoint() const { return IPoint{Width(), Height()}; }

std::int32_t ARect::Width() const {
  CheckNotInverted(*this);
  // Each edge loses its fraction first: edges 1.75 and 3.25 give 3 - 1 = 2, while Size reports the
  // raw span of 1.5.
  return right.IntegerPart() - left.IntegerPart();
}

std::int32_t ARect::Height() const {
  CheckNotInverted(*this);
  return bottom.IntegerPart() - top.IntegerPart();
}

// The sign follows the edges: inverted along one axis the area is negative, along both it is
// positive again.
std::int64_t ARect::Area() const {
  const std::int64_t w = right.IntegerPart() - left.IntegerPart();
  const std::int64_t h = bottom.IntegerPart() - top.IntegerPart();
  return w * h;
}

APoint ARect::Size() const {
  CheckNotInverted(*this);
  return APoint(right - left, bottom - top);
}

ARect& ARect::Floor() {
  for (AVar* v : {&left, &top, &right, &bottom}) {
    // Clearing the low 16 bits of a two's complement value rounds toward minus infinity, also
    // below zero: -0.25 is 0xFFFFC000 and becomes 0xFFFF0000, which is -1.
    v->raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(v->raw) & 0xFFFF0000u);
  }
  return *this;
}
