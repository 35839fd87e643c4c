// Rectangles: ARect in 16.16 fixed point, IRect in whole-unit integers.
//
// An ARect is empty when right <= left or bottom <= top, inverted when
// right < left or bottom < top. Measures of an inverted rectangle are reported
// as a broken precondition (Sys_BreakToDebugger) and still computed.
#pragma once

#include "system/Export.h"

#include <cstdint>

#include "geometry/Point.h"
#include "geometry/Var.h"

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

  friend bool operator==(ARect const& a, ARect const& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
};
