// APoint3D cross products and face normals, fixed and float.
#include <cmath>

#include "geometry/Point3D.h"
#include "geometry/RawMath.h"

using namespace geometry_raw;

namespace {

// Carries intermediate results in float, so that products and sums are not cut to steps of 1/65536
// before Store writes the final value.
struct Floats {
  float x, y, z;
};

Floats ToFloats(APoint3D const& p) { return {p.x.ToFloat(), p.y.ToFloat(), p.z.ToFloat()}; }

// Edge vectors as raw differences, wrapping.
APoint3D Edge(APoint3D const& from, APoint3D const& to) {
  return {to.x - from.x, to.y - from.y, to.z - from.z};
}

Floats FloatEdge(FPoint3D const& from, FPoint3D const& to) {
  return {to.x - from.x, to.y - from.y, to.z - from.z};
}

// The order of the operands sets the sign: (1, 0, 0) by (0, 1, 0) gives (0, 0, 1), and swapped
// gives (0, 0, -1).
Floats FloatCross(Floats a, Floats b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Floats Sum(Floats a, Floats b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

void Store(APoint3D& v, Floats f) {
  v.x = AVar::FromFloat(f.x);
  v.y = AVar::FromFloat(f.y);
  v.z = AVar::FromFloat(f.z);
}

// f divided by its length; (0, 0, 0) when the squared length is 0.
Floats DividedByLength(Floats f) {
  const float squared = f.x * f.x + f.y * f.y + f.z * f.z;
  if (squared == 0.0f) return {0.0f, 0.0f, 0.0f};
  const float length = std::sqrt(squared);
  return {f.x / length, f.y / length, f.z / length};
}

}  // namespace

// The copies let a or b be this point; without them y and z would be computed from an x already
// overwritten.
void APoint3D::Cross(APoint3D const* a, APoint3D const* b) {
  const APoint3D p = *a;
  const APoint3D q = *b;
  x = AVar_FixedMultiply(p.y, q.z) - AVar_FixedMultiply(p.z, q.y);
  y = AVar_FixedMultiply(p.z, q.x) - AVar_FixedMultiply(p.x, q.z);
  z = AVar_FixedMultiply(p.x, q.y) - AVar_FixedMultiply(p.y, q.x);
}

void APoint3D::FCross(APoint3D const* a, APoint3D const* b) {
  Store(*this, FloatCross(ToFloats(*a), ToFloats(*b)));
}

void APoint3D::FNormal_Ununified(APoint3D const& a, APoint3D const& b) { FCross(&a, &b); }

// Normalises before going back to fixed point, so a cross product too small for 16.16 still yields
// a direction. Parallel inputs give (0, 0, 0).
void APoint3D::FNormal(APoint3D const& a, APoint3D const& b) {
  Store(*this, DividedByLength(FloatCross(ToFloats(a), ToFloats(b))));
}

// Unlike FNormal, the cross product is stored in 16.16 before it is normalised: two perpendicular
// vectors of length 1/512 have a product of 1/262144, below one raw step.
void APoint3D::Normal(APoint3D const& a, APoint3D const& b) {
  Cross(&a, &b);
  Unified();
}

void APoint3D::Normal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  Normal_Ununified(p1, p2, p3);
  Unified();
}

// The edges run p1 to p2 and p2 to p3, so the winding decides the side: (0, 0, 0), (1, 0, 0), (1,
// 1, 0) gives (0, 0, 1), and the reverse order gives the opposite sign.
void APoint3D::Normal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  const APoint3D e1 = Edge(*p1, *p2);
  const APoint3D e2 = Edge(*p2, *p3);
  Cross(&e1, &e2);
}

void APoint3D::FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  // The subtraction is done on raw values before the conversion, so close points far from the
  // origin do not lose their difference to float rounding.
  const Floats e1 = ToFloats(Edge(*p1, *p2));
  const Floats e2 = ToFloats(Edge(*p2, *p3));
  Store(*this, DividedByLength(FloatCross(e1, e2)));
}

void APoint3D::FNormal_Ununified(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3) {
  const Floats e1 = ToFloats(Edge(*p1, *p2));
  const Floats e2 = ToFloats(Edge(*p2, *p3));
  Store(*this, FloatCross(e1, e2));
}

void APoint3D::FNormal(APoint3D const* p1, APoint3D const* p2, APoint3D const* p3, APoint3D const* p4) {
  const Floats e1 = ToFloats(Edge(*p1, *p2));
  const Floats e2 = ToFloats(Edge(*p2, *p3));
  const Floats e3 = ToFloats(Edge(*p3, *p4));
  // Adds the cross products at the corners p2 and p3 before normalising, so when the four points
  // are not in one plane the corner with the larger product weighs more.
  Store(*this, DividedByLength(Sum(FloatCross(e1, e2), FloatCross(e2, e3))));
}

void APoint3D::Normal(FPoint3D const* p1, FPoint3D const* p2, FPoint3D const* p3, FPoint3D const* p4) {
  const Floats e1 = FloatEdge(*p1, *p2);
  const Floats e2 = FloatEdge(*p2, *p3);
  const Floats e3 = FloatEdge(*p3, *p4);
  Store(*this, DividedByLength(Sum(FloatCross(e1, e2), FloatCross(e2, e3))));
}

// The vector is a times (b, c, -a), so z never comes out positive: a = 1, b = 2, c = 2 gives (2,
// 2, -1) / 3. With a = 0 the result is (0, 0, 0) whatever b and c are.
void APoint3D::Normal(float a, float b, float c) { Store(*this, DividedByLength({a * b, a * c, -(a * a)})); }
