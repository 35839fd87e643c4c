#include "obj/OBJBasic.h"

#include <cmath>
#include <new>

#include "obj/OBJFaceGeometry.h"
#include "obj/OBJVectorArray.h"

namespace WavefrontOBJ {

const OBJFace gNullFace;
const OBJLinks gZeroLinks;
const OBJVector gZeroVector;

// ---- OBJVector ----

OBJVector OBJVector::cross(const OBJVector& other) const { return OBJCross(*this, other); }

OBJVector OBJVector::normalizeTo1() const { return OBJNormalizeTo1(*this); }

// Turns about z first, then y, then x, with angles in radians; the order matters. With ax and az a
// quarter turn and ay 0, (1,0,0) becomes (0,1,0) and then (0,0,1), up to rounding. The members are
// assigned last because the earlier stages still read the old values.
void OBJVector::rotate(double ax, double ay, double az) {
  const double cz = std::cos(az), sz = std::sin(az);
  const double cy = std::cos(ay), sy = std::sin(ay);
  const double cx = std::cos(ax), sx = std::sin(ax);
  // Each stage is stored as a float before the next one reads it.
  const float x1 = static_cast<float>(x * cz - y * sz);
  const float y1 = static_cast<float>(x * sz + y * cz);
  const float x2 = static_cast<float>(z * sy + x1 * cy);
  const float z1 = static_cast<float>(-x1 * sy + z * cy);
  const float y2 = static_cast<float>(y1 * cx - z1 * sx);
  const float z2 = static_cast<float>(y1 * sx + z1 * cx);
  x = x2;
  y = y2;
  z = z2;
}

// ---- OBJFace ----

OBJFace::OBJFace(const OBJFace& other) : OBJFace() {
  // normal and center are not among the copied members; they keep what the default constructor
  // gives them until ComputeNormalAndCenter is called on the copy.
  vertexCount = other.vertexCount;
  for (std::uint32_t i = 0; i < kOBJMaxFaceVertices; ++i) {
    vertexIndex[i] = other.vertexIndex[i];
    textureIndex[i] = other.textureIndex[i];
    normalIndex[i] = other.normalIndex[i];
  }
  hasTexture = other.hasTexture;
  hasNormal = other.hasNormal;
  smoothingGroup = other.smoothingGroup;
  materialIndex = other.materialIndex;
}

bool OBJFace::addVertex(std::uint32_t vertex, std::uint32_t texture, std::uint32_t normalI, bool withTexture,
                        bool withNormal) {
  const std::uint32_t before = vertexCount;
  if (!OBJAddCorner(*this, vertex, texture, normalI)) return false;
  // The flags come with every corner stored, not with one skipped.
  if (vertexCount != before) {
    hasTexture = withTexture;
    hasNormal = withNormal;
  }
  return true;
}

OBJVector OBJFace::getCenter(const OBJVectorArray& vertices) const { return OBJFaceCenter(*this, vertices); }

OBJVector OBJFace::getNormal(const OBJVectorArray& vertices) const { return OBJFaceNormal(*this, vertices); }

// Stores a snapshot, so it must run again after the vertices or the face's indices change.
void OBJFace::ComputeNormalAndCenter(const OBJVectorArray& vertices) {
  normal = getNormal(vertices);
  center = getCenter(vertices);
}

void OBJFace::ReverseFace() {
  // With no corners the unsigned vertexCount - 1 would wrap to a huge index. For four corners the
  // loop swaps 0 with 3 and 1 with 2; for three, the middle one stays.
  if (vertexCount < 2) return;
  for (std::uint32_t i = 0, j = vertexCount - 1; i < j; ++i, --j) {
    const std::uint32_t t = vertexIndex[i];
    vertexIndex[i] = vertexIndex[j];
    vertexIndex[j] = t;
  }
}

void OBJFace::RenderNormal(float length) const { (void)length; }

// ---- OBJLinks ----

bool OBJLinks::push_back(std::uint32_t face) {
  // Walk to the first node with room; iterative, since a vertex shared by
  // millions of faces has a chain of hundreds of thousands of nodes.
  OBJLinks* node = this;
  while (node->count == kOBJLinksPerNode) {
    if (node->next == nullptr) {
      // A node is added only when the last one is full, so all nodes before the last are full,
      // which operator[] relies on. If the allocation fails, the list stays as it was.
      node->next = new (std::nothrow) OBJLinks;
      if (node->next == nullptr) return false;
    }
    node = node->next;
  }
  node->faces[node->count++] = face;
  return true;
}

std::uint32_t OBJLinks::size() const {
  std::uint32_t total = 0;
  for (const OBJLinks* node = this; node != nullptr; node = node->next) total += node->count;
  return total;
}

// Index kOBJLinksPerNode + 2 skips one node and reads slot 2 of the second. Keep i below size(): a
// larger one is clamped to a slot of the last node and gives no error. The cost grows with i.
std::uint32_t OBJLinks::operator[](std::uint32_t i) const {
  const OBJLinks* node = this;
  while (i >= kOBJLinksPerNode && node->next != nullptr) {
    i -= kOBJLinksPerNode;
    node = node->next;
  }
  return node->faces[i < kOBJLinksPerNode ? i : kOBJLinksPerNode - 1];
}

// Deletes the nodes behind this one but not this one, which is left empty and ready for push_back.
// The next pointer is saved before each delete, as it cannot be read afterwards.
void OBJLinks::FreeChain() {
  OBJLinks* node = next;
  while (node != nullptr) {
    OBJLinks* after = node->next;
    delete node;
    node = after;
  }
  next = nullptr;
  count = 0;
}

}  // namespace WavefrontOBJ
