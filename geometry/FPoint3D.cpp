// FPoint3D vector operations: normals, normalisation, turn tests and refraction.
#include <cmath>

#include "geometry/Point3D.h"

namespace {

FPoint3D Sub(FPoint3D a, FPoint3D b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

FPoint3D Cross(FPoint3D a, FPoint3D b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(FPoint3D a, FPoint3D b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

FPoint3D ToFloats(APoint3D const& p) { return {p.x.ToFloat(), p.y.ToFloat(), p.z.ToFloat()}; }

// f divided by its length; unchanged (so (0, 0, 0) stays) when the length is 0.
FPoint3D DividedByLength(FPoint3D f) {
  const float length = std::sqrt(Dot(f, f));
  if (length == 0.0f) return f;
  return {f.x / length, f.y / length, f.z / length};
}

float FlatTurn(FPoint3D const& s, FPoint3D const& a, FPoint3D const& b) {
  return (a.x - s.x) * (b.y - s.y) - (b.x - s.x) * (a.y - s.y);
}

// (a x s) . b, with no point subtracted.
float SpaceTurn(FPoint3D const& s, FPoint3D const& a, FPoint3D const& b) {
  return b.x * (a.y * s.z - s.y * a.z) + b.y * (s.x * a.z - a.x * s.z) + b.z * (s.y * a.x - s.x * a.y);
}

}  // namespace

FPoint3D& FPoint3D::Normal(float a, float b, float c) {
  // a = 0 gives a zero vector, with no negative zero in z.
  *this = a == 0.0f ? FPoint3D{0.0f, 0.0f, 0.0f} : DividedByLength({a * b, a * c, -(a * a)});
  return *this;
}

FPoint3D& FPoint3D::NormalOne(float a, float b) {
  const float length = std::sqrt(a * a + b * b + 1.0f);
  *this = {a / length, b / length, -1.0f / length};
  return *this;
}

FPoint3D& FPoint3D::Normal(FPoint3D const& p1, FPoint3D const& p2, FPoint3D const& p3) {
  *this = DividedByLength(Cross(Sub(p2, p1), Sub(p3, p2)));
  return *this;
}

FPoint3D& FPoint3D::Normal(APoint3D const& p1, APoint3D const& p2, APoint3D const& p3) {
  const FPoint3D f1 = ToFloats(p1);
  const FPoint3D f2 = ToFloats(p2);
  const FPoint3D f3 = ToFloats(p3);
  return Normal(f1, f2, f3);
}

FPoint3D& FPoint3D::Unified() {
  const float length = std::sqrt(Dot(*this, *this));
  if (length != 0.0f) *this *= 1.0f / length;
  return *this;
}

FPoint3D& FPoint3D::operator*=(float s) {
  x *= s;
  y *= s;
  z *= s;
  return *this;
}

FPoint3D& FPoint3D::operator-=(FPoint3D const& w) {
  x -= w.x;
  y -= w.y;
  z -= w.z;
  return *this;
}

bool FPoint3D::CCW(FPoint3D const& a, FPoint3D const& b, bool flat) const {
  return (flat ? FlatTurn(*this, a, b) : SpaceTurn(*this, a, b)) > 0.0f;
}

bool FPoint3D::CW(FPoint3D const& a, FPoint3D const& b, bool flat) const {
  return (flat ? FlatTurn(*this, a, b) : SpaceTurn(*this, a, b)) < 0.0f;
}

// w points away from the surface, so -w is the incoming ray and the result is
// the direction the ray takes on the far side: v = n (eta c - sqrt(k)) - eta w
// with k = 1 - eta^2 (1 - c^2). When k is negative (or not a number, as with a
// ratio of 0) there is no refracted ray: the ray is totally reflected, and the
// result is the mirror direction of the incoming ray, 2 (n . w) n - w, which
// for unit n and w is a unit vector on w's side of the surface.
FPoint3D& FPoint3D::ClacRefractionVector(FPoint3D const& n, FPoint3D const& w, float ratio) {
  const FPoint3D normal = n;
  const FPoint3D incoming = w;
  const float eta = 1.0f / ratio;
  const float c = Dot(normal, incoming);
  const float k = 1.0f - eta * eta * (1.0f - c * c);
  if (k >= 0.0f) {
    *this = normal;
    *this *= eta * c - std::sqrt(k);
    FPoint3D scaled = incoming;
    scaled *= eta;
    *this -= scaled;
  } else {
    *this = normal;
    *this *= 2.0f * c;
    *this -= incoming;
  }
  return Unified();
}

FPoint3D& FPoint3D::ClacRefractionVector(FPoint3D const& n, float ratio) {
  return ClacRefractionVector(n, FPoint3D{0.0f, 0.0f, 1.0f}, ratio);
}
