// The 2-D points: APoint in 16.16 fixed point, IPoint in plain integers.
#pragma once

#include <cstdint>

#include "geometry/Var.h"
#include "system/Export.h"

struct ARect;

struct KVL_EXPORT IPoint {
  std::int32_t x;
  std::int32_t y;
};

struct KVL_EXPORT APoint {
  AVar x;
  AVar y;

  // Left uninitialised.
  APoint() = default;
  // Raw 16.16 values, unchanged (the top bits of a wider long are dropped).
  APoint(long rawX, long rawY);
  // Whole units.
  APoint(int wholeX, int wholeY);
  APoint(AVar ax, AVar ay) : x(ax), y(ay) {}

  // The rectangle's raw size: (right - left, bottom - top).
  APoint& operator=(ARect const& r);

  // Keeps the point inside r, at least one whole unit before right and bottom.
  APoint& Pin(ARect const& r);

  // The direction as a fraction of a full turn: 0 along +y, 0.25 along +x,
  // -0.25 along -x, 0.5 along -y (range -0.5 .. 0.5). FAngle is the same.
  AVar Angle() const;
  AVar FAngle() const;
  // The float length of the point.
  float FMagnitude() const;

  friend bool operator==(APoint const& a, APoint const& b) { return a.x == b.x && a.y == b.y; }
};
