// The 3-D points and vectors: APoint3D with 16.16 fixed-point components and
// FPoint3D with float components. Neither sets its fields when built without
// arguments; both stay plain aggregates.
//
// Three families of computation:
// - fixed: products are fixed multiplies, sums wrap at 32 bits;
// - float: each raw component becomes raw / 65536 in single precision, the
//   work runs in single precision, and a result stored back into an APoint3D
//   is truncated toward zero (saturating at the ends of the 32-bit range,
//   NaN becoming 0, as AVar::FromFloat does);
// - double: as float in double precision (FUnifiedL24 only).
#pragma once

#include <cstdint>

#include "geometry/Var.h"
#include "system/Export.h"

struct FPoint3D;

struct KVL_EXPORT APoint3D {
  AVar x;
  AVar y;
  AVar z;

  // Products, lengths and normalisation.
  // Fixed dot product, raw.
  AVar Dot(APoint3D const* w) const;
  float FDot(APoint3D const* w) const;
  // sqrt of the 32-bit fixed sum of squares (which leaves the range from a
  // length of about 181 units), as a raw value.
  AVar Magnitude() const;
  float FMagnitude() const;
  // The cosine of the angle between this vector and w; 0 when a length is 0.
  AVar CosAngle(APoint3D const* w) const;
  // Fixed normalisation, a little shorter than 1.0 ((3, 4, 0) becomes raw
  // (39321, 52428, 0)); a zero vector stays as it is.
  void Unified();
  // Float normalisation; a zero vector stays as it is.
  void FUnified();
  // Double-precision scaling to length 256.0 (raw length 2^24).
  void FUnifiedL24();
  // Each component times the raw value k, as a fixed multiply.
  APoint3D& operator*=(long k);

  // Cross products and normals, stored in this vector.
  void Cross(APoint3D const* a, APoint3D const* b);
  void FCross(APoint3D const* a, APoint3D const* b);
  void FNormal_Ununified(APoint3D const& a, APoint3D const& b);
  void FNormal(APoint3D const& a, APoint3D const& b);
  void Normal(APoint3D const& a, APoint3D const& b);
  void Normal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  void Normal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  void FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  void FNormal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3);
  void FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4);
  void Normal(FPoint3D const* p1, FPoint3D const* p2, FPoint3D const* p3, FPoint3D const* p4);
  void Normal(float a, float b, float c);

  // Directions and angles.
  // w reflected in the plane with unit normal n (fixed).
  void ClacReflectionVector(APoint3D& n, APoint3D& w);
  // The same for w = (0, 0, 1).
  void ClacReflectionVector(APoint3D& n);
  void FClacReflectionVector(APoint3D& n, APoint3D& w);
  void FClacReflectionVector(APoint3D& n);
  // Heading in y, pitch in x, as fractions of a full turn; z = 0.
  void HAngleFromNormal(APoint3D const& n);
  // Both ignore a and give (0, 0, -1.0).
  void NormalFromHAngle(APoint3D const& a);
  void NormalFromOrientation(APoint3D const& a);
  // Empty entries.
  void OrientationFromNormal(APoint3D const& n);
  void OrientationFromNormal(APoint3D const& n, unsigned long flags);
  void RotateX(AVar const& angle);
  void RotateY(AVar const& angle);
  void RotateZ(AVar const& angle);
  // Reports a broken precondition; no other effect.
  void RotateXY(AVar const& ax, AVar const& ay, bool flag);
  // Reverses the byte order of each component.
  void EndianSwap();

  friend bool operator==(APoint3D const& a, APoint3D const& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
};

// EndianSwap on bytes / 12 (truncated) consecutive points.
KVL_EXPORT void APoint3D_EndianSwapBuffer(void* buf, int bytes);

struct KVL_EXPORT FPoint3D {
  float x;
  float y;
  float z;

  // (a*b, a*c, -a*a) divided by its length; (0, 0, 0) when the length is 0.
  FPoint3D& Normal(float a, float b, float c);
  // (a, b, -1) / sqrt(a*a + b*b + 1).
  FPoint3D& NormalOne(float a, float b);
  // (p2 - p1) x (p3 - p2), divided by its length when that is not 0.
  FPoint3D& Normal(FPoint3D const& p1, FPoint3D const& p2, FPoint3D const& p3);
  FPoint3D& Normal(APoint3D const& p1, APoint3D const& p2, APoint3D const& p3);
  // Divides by the length when it is not 0.
  FPoint3D& Unified();
  FPoint3D& operator*=(float s);
  FPoint3D& operator-=(FPoint3D const& w);

  // Turn tests seen from this point: in the x-y plane when flat, else the
  // sign of (a x this) . b. Collinear points are neither.
  bool CCW(FPoint3D const& a, FPoint3D const& b, bool flat) const;
  bool CW(FPoint3D const& a, FPoint3D const& b, bool flat) const;

  // The direction w refracted at a surface with unit normal n; unit length.
  FPoint3D& ClacRefractionVector(FPoint3D const& n, FPoint3D const& w, float ratio);
  // The same for w = (0, 0, 1).
  FPoint3D& ClacRefractionVector(FPoint3D const& n, float ratio);

  // Colour conversions (geometry/Color.h): this HSL triple as RGB into out,
  // and this RGB triple packed with red in bits 16..23.
  void HSL2RGB(FPoint3D& out) const;
  std::uint32_t ToRGB() const;

  friend bool operator==(FPoint3D const& a, FPoint3D const& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
};
