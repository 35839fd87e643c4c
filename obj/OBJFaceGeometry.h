// A face's normal and centre, the one rule for OBJFace::getNormal and
// getCenter and for the reader, which computes them as it stores each face.
// Positions is anything that gives a vertex's position by index:
// OBJVectorArray, or the reader's OBJPositionLookup. Every result passes
// through OBJCanonicalNaNs, so all callers store the same bits.
#pragma once

#include <cstdint>

#include "obj/OBJBasic.h"

namespace WavefrontOBJ {

// normalizeTo1 of (p1 - p0) x (p2 - p0) over the first three corners, so w
// is 1/|cross|; (0, 0, 0, 1) for a face with fewer than three corners.
template <class Positions>
OBJVector OBJFaceNormal(const OBJFace& face, const Positions& positions) {
  if (face.vertexCount < 3) return gZeroVector;
  const OBJVector& p0 = positions[face.vertexIndex[0]];
  const OBJVector& p1 = positions[face.vertexIndex[1]];
  const OBJVector& p2 = positions[face.vertexIndex[2]];
  const OBJVector e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 1.0f};
  const OBJVector e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z, 1.0f};
  return OBJCanonicalNaNs(OBJNormalizeTo1(OBJCross(e1, e2)));
}

// Mean of the corner positions, w = 1; (0, 0, 0, 1) without corners.
template <class Positions>
OBJVector OBJFaceCenter(const OBJFace& face, const Positions& positions) {
  const std::uint32_t n = face.vertexCount;
  if (n == 0) return gZeroVector;
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (std::uint32_t i = 0; i < n; ++i) {
    const OBJVector& p = positions[face.vertexIndex[i]];
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const auto count = static_cast<float>(n);
  return OBJCanonicalNaNs(OBJVector{sx / count, sy / count, sz / count, 1.0f});
}

}  // namespace WavefrontOBJ
