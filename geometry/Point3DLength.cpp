// APoint3D products, lengths and normalisation.
#include <cmath>

#include "geometry/Point3D.h"
#include "geometry/RawMath.h"
#include "system/SysHooks.h"

using namespace geometry_raw;

namespace {

AVar FixedSquareSum(APoint3D const& v, APoint3D const& w) {
  const AVar px = AVar_FixedMultiply(v.x, w.x);
  const AVar py = AVar_FixedMultiply(v.y, w.y);
  const AVar pz = AVar_FixedMultiply(v.z, w.z);
  return px + py + pz;
}

}  // namespace

AVar APoint3D::Dot(APoint3D const* w) const { return FixedSquareSum(*this, *w); }

float APoint3D::FDot(APoint3D const* w) const {
  return x.ToFloat() * w->x.ToFloat() + y.ToFloat() * w->y.ToFloat() + z.ToFloat() * w->z.ToFloat();
}

AVar APoint3D::Magnitude() const {
  // The 32-bit sum goes negative once the length passes about 181 units; its
  // square root is then NaN, which has no raw value and gives 0.
  const AVar squared = FixedSquareSum(*this, *this);
  return Raw(RawFromFloat(std::sqrt(squared.ToFloat()) * 65536.0f));
}

float APoint3D::FMagnitude() const {
  const float fx = x.ToFloat();
  const float fy = y.ToFloat();
  const float fz = z.ToFloat();
  return std::sqrt(fx * fx + fy * fy + fz * fz);
}

AVar APoint3D::CosAngle(APoint3D const* w) const {
  const float lengths = FMagnitude() * w->FMagnitude();
  if (lengths == 0.0f) return Raw(0);
  return Raw(RawFromFloat(Dot(w).ToFloat() / lengths * 65536.0f));
}

void APoint3D::Unified() {
  const std::int32_t m = Magnitude().raw;
  if (m == 0) return;
  // Magnitude() drops the low bits of the squares, so m is 0 or at least 256;
  // a factor beyond the 32-bit range (m = 1) would saturate all the same.
  const float factor = 4294967296.0f / static_cast<float>(m + 1);
  const AVar d = Raw(RawFromFloat(factor));
  x = AVar_FixedMultiply(x, d);
  y = AVar_FixedMultiply(y, d);
  z = AVar_FixedMultiply(z, d);
}

void APoint3D::FUnified() {
  const float fx = x.ToFloat();
  const float fy = y.ToFloat();
  const float fz = z.ToFloat();
  const float squared = fx * fx + fy * fy + fz * fz;
  if (squared == 0.0f) return;
  const float inverse = 1.0f / std::sqrt(squared);
  x = AVar::FromFloat(fx * inverse);
  y = AVar::FromFloat(fy * inverse);
  z = AVar::FromFloat(fz * inverse);
}

namespace {

AVar ScaledToL24(AVar component, double scale) {
  const double scaled = component.raw / 65536.0 * scale;
  if (!(scaled > -32767.0 && scaled < 32767.0)) Sys_BreakToDebugger();
  return Raw(RawFromDouble(scaled * 65536.0));
}

}  // namespace

void APoint3D::FUnifiedL24() {
  const double dx = x.raw / 65536.0;
  const double dy = y.raw / 65536.0;
  const double dz = z.raw / 65536.0;
  const double squared = dx * dx + dy * dy + dz * dz;
  if (squared == 0.0) return;
  const double scale = 256.0 / std::sqrt(squared);
  x = ScaledToL24(x, scale);
  y = ScaledToL24(y, scale);
  z = ScaledToL24(z, scale);
}

APoint3D& APoint3D::operator*=(long k) {
  const AVar factor = Raw(Low32(k));
  x = AVar_FixedMultiply(x, factor);
  y = AVar_FixedMultiply(y, factor);
  z = AVar_FixedMultiply(z, factor);
  return *this;
}
