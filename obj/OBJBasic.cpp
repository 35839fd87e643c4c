#include "obj/OBJBasic.h"

#include <cmath>
#include <limits>
#include <new>

#include "obj/OBJVectorArray.h"

namespace WavefrontOBJ {

const OBJFace gNullFace;
const OBJLinks gZeroLinks;
const OBJVector gZeroVector;

// ---- OBJVector ----

OBJVector OBJCanonicalNaNs(const OBJVector& v) {
  const auto canonical = [](float c) { return std::isnan(c) ? std::numeric_limits<float>::quiet_NaN() : c; };
  return OBJVector{canonical(v.x), canonical(v.y), canonical(v.z), canonical(v.w)};
}

OBJVector OBJVector::cross(const OBJVector& other) const {
  return OBJVector{y * other.z - z * other.y, z * other.x - x * other.z,
                   x * other.y - y * other.x, 1.0f};
}

OBJVector OBJVector::normalizeTo1() const {
  const float scale = 1.0f / std::sqrt(x * x + y * y + z * z);
  return OBJVector{x * scale, y * scale, z * scale, w * scale};
}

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

bool OBJFace::addVertex(std::uint32_t vertex, std::uint32_t texture, std::uint32_t normalI,
                        bool withTexture, bool withNormal) {
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    if (vertexIndex[i] == vertex) return true;
  }
  if (vertexCount >= kOBJMaxFaceVertices) return false;
  vertexIndex[vertexCount] = vertex;
  textureIndex[vertexCount] = texture;
  normalIndex[vertexCount] = normalI;
  hasTexture = withTexture;
  hasNormal = withNormal;
  ++vertexCount;
  return true;
}

OBJVector OBJFace::getCenter(const OBJVectorArray& vertices) const {
  if (vertexCount == 0) return gZeroVector;
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    const OBJVector& p = vertices[vertexIndex[i]];
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const auto n = static_cast<float>(vertexCount);
  return OBJCanonicalNaNs(OBJVector{sx / n, sy / n, sz / n, 1.0f});
}

OBJVector OBJFace::getNormal(const OBJVectorArray& vertices) const {
  if (vertexCount < 3) return gZeroVector;
  const OBJVector& p0 = vertices[vertexIndex[0]];
  const OBJVector& p1 = vertices[vertexIndex[1]];
  const OBJVector& p2 = vertices[vertexIndex[2]];
  const OBJVector e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 1.0f};
  const OBJVector e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z, 1.0f};
  return OBJCanonicalNaNs(e1.cross(e2).normalizeTo1());
}

void OBJFace::ComputeNormalAndCenter(const OBJVectorArray& vertices) {
  normal = getNormal(vertices);
  center = getCenter(vertices);
}

void OBJFace::ReverseFace() {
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

std::uint32_t OBJLinks::operator[](std::uint32_t i) const {
  const OBJLinks* node = this;
  while (i >= kOBJLinksPerNode && node->next != nullptr) {
    i -= kOBJLinksPerNode;
    node = node->next;
  }
  return node->faces[i < kOBJLinksPerNode ? i : kOBJLinksPerNode - 1];
}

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
