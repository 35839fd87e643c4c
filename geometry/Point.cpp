/*
 * Builds, clamps and measures fixed-point 2-D points; rectangle size and clamping stay in raw
 * 16.16, while angle and length go through single-precision float.
 */
#include "geometry/Point.h"

#include <cmath>

#include "geometry/Rect.h"

APoint::APoint(long rawX, long rawY)
    : x(AVar::FromRaw(static_cast<std::int32_t>(rawX))), y(AVar::FromRaw(static_cast<std::int32_t>(rawY))) {}

APoint::APoint(int wholeX, int wholeY) : x(AVar::Whole(wholeX)), y(AVar::Whole(wholeY)) {}

APoint& APoint::operator=(ARect const& r) {
  x = r.right - r.left;
  y = r.bottom - r.top;
  return *this;
}

APoint& APoint::Pin(ARect const& r) {
  if (x < r.left) {
    x = r.left;
  } else if (x > r.right - 1) {
    // With right at 10.0, an x of 9.5 becomes 9.0.
    x = r.right - 1;
  }
  if (y < r.top) {
    y = r.top;
  } else if (y > r.bottom - 1) {
    y = r.bottom - 1;
  }
  return *this;
}

AVar APoint::Angle() const {
  // x is the sine side and y the cosine side, so 0 points along +y.
  const float turns = std::atan2(x.ToFloat(), y.ToFloat()) * 0.15915494f;
  // A zero point gives 0, since atan2(0, 0) is 0.
  return AVar::FromFloat(turns);
}

AVar APoint::FAngle() const { return Angle(); }

float APoint::FMagnitude() const {
  // Squares are taken in float because 16.16 cannot hold them: (300, 400) gives 500 through 90000
  // + 160000.
  const float fx = x.ToFloat();
  const float fy = y.ToFloat();
  return std::sqrt(fx * fx + fy * fy);
}
