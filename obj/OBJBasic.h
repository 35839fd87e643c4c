// The value records of the OBJ model: vectors, faces and the vertex-to-face
// link nodes, plus the three constants that stand for "nothing".
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "system/Export.h"

namespace WavefrontOBJ {

class OBJVectorArray;

// A four-component single-precision vector. For texture coordinates x, y, z
// are u, v, w. Every vector the reader creates has w = 1.
struct KVL_EXPORT OBJVector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  // (y*o.z - z*o.y, z*o.x - x*o.z, x*o.y - y*o.x, 1).
  OBJVector cross(const OBJVector& other) const;
  // A copy with all four components, w included, multiplied by 1/|xyz|. A
  // zero vector yields non-finite components.
  OBJVector normalizeTo1() const;
  // Rotates in place about z by az, then y by ay, then x by ax (radians);
  // w is unchanged. Sines and cosines are taken in double precision.
  void rotate(double ax, double ay, double az);
};

// Most corners a face can hold.
inline constexpr std::uint32_t kOBJMaxFaceVertices = 88;

// One polygon. Entries at and beyond vertexCount in the index arrays carry
// no meaning; this model keeps them zero so that stray reads stay in range.
// A face never lists the same vertex twice.
struct KVL_EXPORT OBJFace {
  std::uint32_t vertexCount;
  std::uint32_t vertexIndex[kOBJMaxFaceVertices];
  std::uint32_t textureIndex[kOBJMaxFaceVertices];
  std::uint32_t normalIndex[kOBJMaxFaceVertices];
  bool hasTexture;
  bool hasNormal;
  std::uint32_t smoothingGroup;  // 0: none
  std::int32_t materialIndex;    // -1: none
  OBJVector normal;
  OBJVector center;

  constexpr OBJFace()
      : vertexCount(0),
        vertexIndex{},
        textureIndex{},
        normalIndex{},
        hasTexture(false),
        hasNormal(false),
        smoothingGroup(0),
        materialIndex(-1),
        normal{},
        center{} {}
  // A copy carries the corners and attributes but not the derived normal and
  // centre, which start again as (0, 0, 0, 1); assignment copies everything.
  OBJFace(const OBJFace& other);
  OBJFace& operator=(const OBJFace& other) = default;

  // Adds a corner. A vertex the face already holds is skipped (true, face
  // unchanged); a full face refuses the corner (false).
  bool addVertex(std::uint32_t vertex, std::uint32_t texture, std::uint32_t normal, bool hasTexture,
                 bool hasNormal);
  // Mean of the corner positions, w = 1; (0, 0, 0, 1) for a face without corners.
  OBJVector getCenter(const OBJVectorArray& vertices) const;
  // normalizeTo1 of (p1 - p0) x (p2 - p0) over the first three corners, so
  // w is 1/|cross|; (0, 0, 0, 1) for a face with fewer than three corners.
  OBJVector getNormal(const OBJVectorArray& vertices) const;
  void ComputeNormalAndCenter(const OBJVectorArray& vertices);

  // Reverses the order of vertexIndex only; texture and normal indices,
  // flags, normal and centre stay as they are.
  void ReverseFace();
  // Kept for interface compatibility; draws nothing.
  void RenderNormal(float length) const;
};

// Most face indices one link node holds before it chains to the next node.
inline constexpr std::uint32_t kOBJLinksPerNode = 12;

// The faces that use one vertex: a node of a singly linked chain. The record
// is copied shallowly (next included); the chain behind next is released by
// FreeChain, which OBJLinkArray calls for every entry it owns.
struct KVL_EXPORT OBJLinks {
  std::uint32_t count = 0;
  std::uint32_t faces[kOBJLinksPerNode] = {};
  OBJLinks* next = nullptr;

  // Appends a face index, creating overflow nodes as needed. False only when
  // a new node cannot be allocated; the chain is then unchanged.
  bool push_back(std::uint32_t face);
  // Entries along the whole chain.
  std::uint32_t size() const;
  // Entry i along the chain; the caller keeps i below size().
  std::uint32_t operator[](std::uint32_t i) const;
  // Deletes every node behind this one and leaves this node empty.
  void FreeChain();
};

// v with every NaN component replaced by the one quiet NaN 0x7FC00000. Which
// NaN an operation on two NaNs gives depends on the order of its operands,
// which a compiler may swap; face normals and centres pass through this, so
// every routine that computes them stores the same bits.
inline OBJVector OBJCanonicalNaNs(const OBJVector& v) {
  const auto canonical = [](float c) { return std::isnan(c) ? std::numeric_limits<float>::quiet_NaN() : c; };
  return OBJVector{canonical(v.x), canonical(v.y), canonical(v.z), canonical(v.w)};
}

// The vector operations behind OBJVector::cross and normalizeTo1, inline for
// the reader's face builder.
inline OBJVector OBJCross(const OBJVector& a, const OBJVector& b) {
  return OBJVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0f};
}

inline OBJVector OBJNormalizeTo1(const OBJVector& v) {
  const float scale = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return OBJVector{v.x * scale, v.y * scale, v.z * scale, v.w * scale};
}

// Adds a corner as OBJFace::addVertex does, flags aside: a vertex the face
// holds already is skipped (true, face unchanged); a full face refuses the
// corner (false). Shared with the reader's face builder, whose faces hold
// zeros beyond vertexCount (zeroBeyondCount): there zero texture and normal
// indices need no writing, so a face without them leaves those parts of its
// 1.1 KB record untouched.
inline bool OBJAddCorner(OBJFace& face, std::uint32_t vertex, std::uint32_t texture, std::uint32_t normal,
                         bool zeroBeyondCount = false) {
  const std::uint32_t count = face.vertexCount;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (face.vertexIndex[i] == vertex) return true;
  }
  if (count >= kOBJMaxFaceVertices) return false;
  face.vertexIndex[count] = vertex;
  if (!zeroBeyondCount || texture != 0) face.textureIndex[count] = texture;
  if (!zeroBeyondCount || normal != 0) face.normalIndex[count] = normal;
  face.vertexCount = count + 1;
  return true;
}

// Stand-ins for "nothing": a default face, an empty link node, (0, 0, 0, 1).
KVL_EXPORT extern const OBJFace gNullFace;
KVL_EXPORT extern const OBJLinks gZeroLinks;
KVL_EXPORT extern const OBJVector gZeroVector;

}  // namespace WavefrontOBJ
