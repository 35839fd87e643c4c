// Rectangles: ARect in 16.16 fixed point, IRect in whole-unit integers.
//
// An ARect is empty when right <= left or bottom <= top, inverted when
// right < left or bottom < top. Measures of an inverted rectangle are reported
// as a broken precondition (Sys_BreakToDebugger) and still computed.
#pragma once

#include <cstdint>

#include "geometry/Point.h"
#include "geometry/Point3D.h"
#include "geometry/Var.h"
#include "system/Export.h"

struct KVL_EXPORT IRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

struct KVL_EXPORT ARect {
  AVar left;
  AVar top;
  AVar right;
  AVar bottom;

  // Left uninitialised.
  ARect() = default;

  ARect& Set(AVar const& l, AVar const& t, AVar const& r, AVar const& b);
  ARect& Set(ARect const& other);
  // Raw 16.16 values.
  ARect& Set(long l, long t, long r, long b);
  // Whole units.
  ARect& Set(int l, int t, int r, int b);
  // Each from float.
  ARect& Set(float l, float t, float r, float b);

  // Each field in whole units.
  ARect& operator=(IRect const& r);
  // (0, 0, p.x, p.y).
  ARect& operator=(APoint const& p);

  // The integer part of each field.
  operator IRect() const;
  // The integer-part width and height in whole units; never checked.
  operator APoint() const;
  // (Width(), Height()).
  operator IPoint() const;

  bool IsInverted() const { return right < left || bottom < top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }

  // Integer part of right minus integer part of left.
  std::int32_t Width() const;
  // Integer part of bottom minus integer part of top.
  std::int32_t Height() const;
  // Width times Height of the integer parts, unchecked; 64 bits, since the
  // product of two 16-bit spans does not fit 32.
  std::int64_t Area() const;
  // Raw differences (right - left, bottom - top).
  APoint Size() const;
  // Rounds every field down to a whole unit.
  ARect& Floor();

  // Arithmetic on all four edges (geometry/RectArithmetic.cpp). How an
  // operand becomes 16.16 depends on its kind:
  //   int    adds as whole units, multiplies and divides as a plain integer
  //          factor (raw times s, wrapping; raw divided by s, truncated);
  //   long   is a raw 16.16 value (its low 32 bits): raw sums, fixed
  //          multiply, fixed divide;
  //   float  adds as a from-float value converted once, multiplies and
  //          divides the raw value as a float, truncated toward zero;
  //   AVar, and the components of APoint, APoint3D and ARect: raw sums, fixed
  //          multiply, fixed divide.
  // Two scalars, a point: the first goes to left and right, the second to top
  // and bottom; four scalars go to left, top, right, bottom. Nothing is
  // reordered, repaired or checked for overflow; a division by zero gives the
  // largest value of the edge's sign (0 for 0), and an int zero divisor is
  // first reported as a broken precondition.
  ARect& operator+=(int s);
  ARect& operator-=(int s);
  ARect& operator*=(int s);
  ARect& operator/=(int s);
  void Add(int h, int v);
  void Add(int a, int b, int c, int d);
  void Sub(int h, int v);
  void Sub(int a, int b, int c, int d);
  void Mul(int h, int v);
  void Mul(int a, int b, int c, int d);
  void Div(int h, int v);
  void Div(int a, int b, int c, int d);

  ARect& operator+=(long s);
  ARect& operator-=(long s);
  ARect& operator*=(long s);
  ARect& operator/=(long s);
  void Add(long h, long v);
  void Add(long a, long b, long c, long d);
  void Sub(long h, long v);
  void Sub(long a, long b, long c, long d);
  void Mul(long h, long v);
  void Mul(long a, long b, long c, long d);
  void Div(long h, long v);
  void Div(long a, long b, long c, long d);

  ARect& operator+=(float s);
  ARect& operator-=(float s);
  ARect& operator*=(float s);
  ARect& operator/=(float s);
  void Add(float h, float v);
  void Add(float a, float b, float c, float d);
  void Sub(float h, float v);
  void Sub(float a, float b, float c, float d);
  void Mul(float h, float v);
  void Mul(float a, float b, float c, float d);
  void Div(float h, float v);
  void Div(float a, float b, float c, float d);

  ARect& operator+=(AVar const& s);
  ARect& operator-=(AVar const& s);
  ARect& operator*=(AVar const& s);
  ARect& operator/=(AVar const& s);
  void Add(AVar const& h, AVar const& v);
  void Add(AVar const& a, AVar const& b, AVar const& c, AVar const& d);
  void Sub(AVar const& h, AVar const& v);
  void Sub(AVar const& a, AVar const& b, AVar const& c, AVar const& d);
  void Mul(AVar const& h, AVar const& v);
  void Mul(AVar const& a, AVar const& b, AVar const& c, AVar const& d);
  void Div(AVar const& h, AVar const& v);
  void Div(AVar const& a, AVar const& b, AVar const& c, AVar const& d);

  ARect& operator+=(APoint const& p);
  ARect& operator-=(APoint const& p);
  ARect& operator*=(APoint const& p);
  ARect& operator/=(APoint const& p);

  ARect& operator+=(ARect const& r);
  ARect& operator-=(ARect const& r);
  ARect& operator*=(ARect const& r);
  ARect& operator/=(ARect const& r);

  // New rectangles; both operands stay as they are. The z of an APoint3D is ignored.
  ARect operator+(APoint3D const& p) const;
  ARect operator-(APoint3D const& p) const;
  ARect operator+(APoint const& p) const;
  ARect operator-(APoint const& p) const;
  ARect operator+(ARect const& r) const;
  ARect operator-(ARect const& r) const;
  ARect operator+(AVar const& s) const;
  ARect operator-(AVar const& s) const;
  ARect operator*(APoint const& p) const;
  ARect operator*(ARect const& r) const;
  ARect operator*(AVar const& s) const;
  ARect operator/(APoint const& p) const;
  ARect operator/(ARect const& r) const;
  ARect operator/(AVar const& s) const;

  // Placement and size (geometry/RectPlacement.cpp). Each keeps the raw width
  // and height unless it says otherwise.
  void MoveTopLeftTo(AVar const& x, AVar const& y);
  void MoveTopLeftTo(APoint const& p);
  // left = x - (raw width >> 1), right = left + raw width; likewise vertically.
  void MoveCenterTo(AVar const& x, AVar const& y);
  void MoveCenterTo(APoint const& p);
  // right = left + w, bottom = top + h; true when the result is empty.
  bool SetSize(ARect const& r);
  bool SetSize(APoint const& p);
  bool SetSize(AVar const& w, AVar& h);
  bool SetSize(AVar const& s);
  bool SetSize(int w, int h);
  bool SetSize(int s);
  bool SetSize(long w, long h);
  bool SetSize(long s);
  // right = from float (left as float + w), bottom likewise.
  bool SetSize(float s);
  bool SetSize(float w, float h);
  // Shifts the rectangle into bounds; one too wide or tall keeps one edge on
  // the bound it started beyond (else its right or bottom edge).
  void Pin(ARect const& bounds);
  // Shrinks to the whole grid cells of size 2^s inside the rectangle.
  void AlignToGrid(int s);
  // Scales about the origin by s = min((box.x - 2) / Width(), (box.y - 2) /
  // Height()), floored on request; returns s. A zero size is reported and
  // gives the divide-by-zero value of AVar::operator/(int).
  AVar ResizeToFit(APoint const& box, bool floor);
  // Places the rectangle inside ref (Align) or beside it (AlignOutside) by
  // the flag bits 0x02 centre, 0x04 top, 0x08 right, 0x10 bottom, 0x20 left;
  // margin in whole units.
  void Align(ARect const& ref, unsigned long flags, int margin);
  void AlignOutside(ARect const& ref, unsigned long flags, int margin);
  // This rectangle becomes r carried from the frame `from` to the frame `to`.
  void MapRect(ARect const& r, ARect const& from, ARect const& to);

  // Bounds and set operations (geometry/RectPointsUnion.cpp,
  // geometry/RectSetOperations.cpp).
  // Bounding boxes whose right and bottom are the largest coordinates
  // themselves; a count below 1 is reported and leaves the rectangle as it is.
  void PointsUnion(APoint const* points, int count);
  void PointsUnion(APoint3D const* points, int count);
  void PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4);
  // The bounding box clipped to clip; true when it is not empty. An early
  // false leaves the fields not yet computed as they were.
  bool PointsUnion_DEBUG(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                         ARect const* clip);
  // The same, cross-checked against the plain box intersected with clip.
  bool PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4,
                   ARect const* clip);
  bool PointsUnion(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, ARect const* clip);
  // Grows to take in a point; an all-zero rectangle counts as unset.
  void Union(APoint const& p);
  void Union(AVar x, AVar y);
  void Union(APoint3D const& p);
  // Grows to take in r; an empty r changes nothing, an empty this becomes r.
  void Union(ARect const& r);
  // Intersection; a void one ends with zero width or height at r's left or top.
  ARect& operator&=(ARect const& r);
  // Intersection with (0, 0, p.x, p.y), without emptiness repair.
  ARect& operator&=(APoint const& p);
  // Merges r when it shares a whole edge with this rectangle.
  bool Join(ARect const& r);
  // Writes the parts of src outside cut into out (room for 4) and returns
  // their number; reads nothing of this rectangle.
  int RemoveRect(ARect const& cut, ARect const& src, ARect* out);

  friend bool operator==(ARect const& a, ARect const& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};

// Clips a pair of same-sized corresponding rectangles (a source and a
// destination) so that a lies inside aClip and b inside bClip while they
// keep corresponding.
KVL_EXPORT void ClipRects(ARect& a, ARect const& aClip, ARect& b, ARect const& bClip);
