// APoint3D reflection directions, heading and pitch, the empty orientation
// entries, and byte-order reversal.
#include <cstring>

#include "geometry/Point.h"
#include "geometry/Point3D.h"
#include "geometry/RawMath.h"
#include "system/SysHooks.h"

using namespace geometry_raw;

namespace {

// Raw 65536 is 1.0 in 16.16, so this is the unit vector along +z.
constexpr APoint3D kUp{AVar::FromRaw(0), AVar::FromRaw(0), AVar::FromRaw(65536)};

// Shifts the unsigned value so that zeros come in from the left, not copies of the sign bit:
// 0x11223344 becomes 0x44332211. A second swap restores the value.
std::int32_t SwapBytes(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24));
}

}  // namespace

// Computes w - 2(n.w)n. Nothing divides by the length of n, so n must already be a unit vector.
// Both inputs are copied first because either may be this point, whose fields are overwritten one
// at a time.
void APoint3D::ClacReflectionVector(APoint3D& n, APoint3D& w) {
  const APoint3D normal = n;
  const APoint3D incoming = w;
  const AVar dot = normal.Dot(&incoming);
  const AVar k = dot + dot;
  x = incoming.x - AVar_FixedMultiply(k, normal.x);
  y = incoming.y - AVar_FixedMultiply(k, normal.y);
  z = incoming.z - AVar_FixedMultiply(k, normal.z);
}

void APoint3D::ClacReflectionVector(APoint3D& n) {
  // The parameter is a non-const reference, so the constant is copied. For n = (0, 0, 1) the dot
  // product is 1 and the result is (0, 0, -1).
  APoint3D up = kUp;
  ClacReflectionVector(n, up);
}

void APoint3D::FClacReflectionVector(APoint3D& n, APoint3D& w) {
  const float k = 2.0f * n.FDot(&w);
  const float rx = w.x.ToFloat() - k * n.x.ToFloat();
  const float ry = w.y.ToFloat() - k * n.y.ToFloat();
  const float rz = w.z.ToFloat() - k * n.z.ToFloat();
  x = AVar::FromFloat(rx);
  y = AVar::FromFloat(ry);
  z = AVar::FromFloat(rz);
}

void APoint3D::FClacReflectionVector(APoint3D& n) {
  APoint3D up = kUp;
  FClacReflectionVector(n, up);
}

void APoint3D::HAngleFromNormal(APoint3D const& n) {
  const APoint flat(n.x, -n.z);
  const AVar heading = flat.FAngle();
  // The factor 65536 turns a length in units into a raw value: 5.0 becomes 327680. A length too
  // large for 16.16 saturates.
  const AVar h = Raw(RawFromFloat(flat.FMagnitude() * 65536.0f));
  const AVar pitch = APoint(-n.y, h).FAngle();
  x = pitch;
  y = heading;
  z = Raw(0);
}

void APoint3D::NormalFromHAngle(APoint3D const&) { *this = {Raw(0), Raw(0), Raw(-65536)}; }

void APoint3D::NormalFromOrientation(APoint3D const&) { *this = {Raw(0), Raw(0), Raw(-65536)}; }

// Kept as entries of the interface; they do nothing.
void APoint3D::OrientationFromNormal(APoint3D const&) {}
void APoint3D::OrientationFromNormal(APoint3D const&, unsigned long) {}
void APoint3D::RotateX(AVar const&) {}
void APoint3D::RotateY(AVar const&) {}
void APoint3D::RotateZ(AVar const&) {}

void APoint3D::RotateXY(AVar const&, AVar const&, bool) { Sys_BreakToDebugger(); }

void APoint3D::EndianSwap() {
  x.raw = SwapBytes(x.raw);
  y.raw = SwapBytes(y.raw);
  z.raw = SwapBytes(z.raw);
}

// Swaps whole 12-byte points only: of 30 bytes, the points at 0 and 12 are swapped and the last 6
// bytes stay as they are.
void APoint3D_EndianSwapBuffer(void* buf, int bytes) {
  auto* p = static_cast<unsigned char*>(buf);
  // The buffer need not be aligned for APoint3D, so each point is copied out and back.
  for (int i = 0; i + 12 <= bytes; i += 12) {
    APoint3D point;
    std::memcpy(&point, p + i, sizeof point);
    point.EndianSwap();
    std::memcpy(p + i, &point, sizeof point);
  }
}
