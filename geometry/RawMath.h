// Internal helpers of the geometry code for raw 16.16 arithmetic without
// undefined behaviour: 32-bit wrapping done in unsigned arithmetic, and float
// or double results brought back to raw with saturation (NaN gives 0).
#pragma once

#include <cmath>
#include <cstdint>

#include "geometry/Var.h"

namespace geometry_raw {

inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The low 32 bits of a wider raw value, as the long operands are taken.
inline std::int32_t Low32(long v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// A float that stands for a raw value, truncated toward zero; beyond the
// 32-bit range (infinities included) it saturates, NaN gives 0.
inline std::int32_t RawFromFloat(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(f);
}

inline std::int32_t RawFromDouble(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483648.0) return INT32_MAX;
  if (d <= -2147483649.0) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

// What a division by zero gives throughout: the largest value of the
// dividend's sign, 0 for 0 (as AVar::operator/(int) does).
inline std::int32_t RawDividedByZero(std::int32_t dividend) {
  return dividend > 0 ? INT32_MAX : dividend < 0 ? INT32_MIN : 0;
}

inline AVar Raw(std::int32_t r) { return AVar::FromRaw(r); }

}  // namespace geometry_raw
