// Questions asked of a read model, and the whole-model edits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "obj/OBJBlockArray.h"
#include "obj/OBJLinkBuilder.h"
#include "obj/OBJModel.h"

namespace WavefrontOBJ {

namespace {

// A missing array counts as empty, so callers need no null test of their own before comparing
// counts.
std::uint32_t VertexCount(const OBJVectorArray* vertices) {
  return vertices == nullptr ? 0 : vertices->count;
}

// Widens the span [first, largest] by every corner of face.
void ExtendRange(const OBJFace& face, unsigned long& first, unsigned long& largest) {
  for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
    const unsigned long v = face.vertexIndex[c];
    if (v < first) first = v;
    if (v > largest) largest = v;
  }
}

// Both ends are included: vertices 3 to 7 give 5. When no face was visited, first still holds the
// vertex count and largest is 0, so the result is 0.
unsigned long SpanCount(unsigned long first, unsigned long largest) {
  return largest > first ? largest - first + 1 : 0;
}

// The texture coordinate of corner c, or null when the face has none there.
const OBJVector* TextureCorner(const OBJVectorArray* coords, const OBJFace& face, std::uint32_t c) {
  if (coords == nullptr || face.textureIndex[c] >= coords->count) return nullptr;
  return &(*coords)[face.textureIndex[c]];
}

// A face whose corners all have texture coordinates, so the polygon tests
// never read past textureCoords.
bool HasTexturePolygon(const OBJVectorArray* coords, const OBJFace& face) {
  // The count is checked before any corner is read. It keeps the loop inside the face's index
  // arrays, and a zero count would wrap the vertexCount - 1 with which the polygon tests find
  // their last corner.
  if (!face.hasTexture || face.vertexCount == 0 || face.vertexCount > kOBJMaxFaceVertices) {
    return false;
  }
  for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
    if (TextureCorner(coords, face, c) == nullptr) return false;
  }
  return true;
}

// Toggles only the top bit of the float, so 2.5 becomes -2.5 and 0 becomes -0 without rounding.
// The copies through memcpy avoid reading a float through an integer pointer.
float FlipSign(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  bits ^= 0x80000000u;
  std::memcpy(&value, &bits, sizeof bits);
  return value;
}

}  // namespace

// ---- vertex ranges ----

unsigned long OBJModel::GetGroupVertexRange(std::uint32_t group, unsigned long& first) const {
  // The vertex count lies above every valid index, so the first corner visited lowers it. It is
  // also what the caller finds in first when the group is unknown or has no faces.
  first = VertexCount(vertices);
  if (first == 0) return 0;
  if (group >= groupNames.size()) return 0;
  const auto entry = groups.find(groupNames[group]);
  if (entry == groups.end() || faces == nullptr) return 0;
  unsigned long largest = 0;
  for (const std::uint32_t f : entry->second.faces) {
    if (f < faces->count) ExtendRange((*faces)[f], first, largest);
  }
  return SpanCount(first, largest);
}

// Tests the number stored on each face, so the cost grows with the whole model and not with the
// size of the smoothing group.
unsigned long OBJModel::GetSmoothingGroupVertexRange(std::uint32_t smoothingGroup,
                                                     unsigned long& first) const {
  first = VertexCount(vertices);
  if (faces == nullptr) return 0;
  unsigned long largest = 0;
  for (std::uint32_t f = 0; f < faces->count; ++f) {
    const OBJFace& face = (*faces)[f];
    if (face.smoothingGroup == smoothingGroup) ExtendRange(face, first, largest);
  }
  return SpanCount(first, largest);
}

std::uint32_t OBJModel::GetSmoothingGroupFaceCount(std::uint32_t smoothingGroup) const {
  if (faces == nullptr) return 0;
  std::uint32_t matches = 0;
  for (std::uint32_t f = 0; f < faces->count; ++f) {
    if ((*faces)[f].smoothingGroup == smoothingGroup) ++matches;
  }
  return matches;
}

// ---- group membership ----

bool OBJModel::IsFaceInGroup(std::uint32_t face, const std::string& name) const {
  const auto entry = groups.find(name);
  return entry != groups.end() && entry->second.contains(face);
}

std::string OBJModel::GetFaceGroupName(std::uint32_t face) const {
  // Names are tried in groupNames order, so a face in several groups reports the earliest one. A
  // face in no group gets "default" too.
  for (const std::string& name : groupNames) {
    if (IsFaceInGroup(face, name)) return name;
  }
  return "default";
}

// Returns a reference to the list held in the model, not a copy. An unknown name throws, unlike
// IsFaceInGroup, which answers false.
const OBJElementList& OBJModel::getGroupElements(const std::string& name) const {
  const auto entry = groups.find(name);
  if (entry == groups.end()) throw std::out_of_range("Out of bounds");
  return entry->second;
}

// ---- vertex-to-face links ----

bool OBJModel::LinkVertsToFaces() {
  // Links that exist are kept as they are; this call does not look at the faces again.
  if (vertexFaceLinks != nullptr) return true;
  if (vertices == nullptr || faces == nullptr) return false;
  auto* links = new (std::nothrow) OBJLinkArray(vertices->blockSize);
  if (links == nullptr) return false;
  if (!BuildVertexFaceLinks(*faces, vertices->count, *links)) {
    // Half-built links are dropped: kept, the next call would take them for
    // complete ones and report success.
    delete links;
    return false;
  }
  vertexFaceLinks = links;
  return true;
}

// -1 means that there are no links or no such vertex, while 0 is a linked vertex that no face
// uses.
std::int32_t OBJModel::GetVertToFaceCount(unsigned long v) const {
  if (vertexFaceLinks == nullptr || v >= vertexFaceLinks->count) return -1;
  return static_cast<std::int32_t>((*vertexFaceLinks)[static_cast<std::uint32_t>(v)].size());
}

std::uint32_t OBJModel::GetFaceForVertexIndex(unsigned long v, std::int32_t k) const {
  // The full-width v is compared before it is narrowed to 32 bits, so a huge value cannot wrap to
  // a valid vertex. The 0 returned for a refused request is also a valid face index; bound k by
  // GetVertToFaceCount to tell them apart.
  if (vertexFaceLinks == nullptr || v >= vertexFaceLinks->count) return 0;
  const OBJLinks& entry = (*vertexFaceLinks)[static_cast<std::uint32_t>(v)];
  const auto position = static_cast<std::uint32_t>(k);  // a negative k is out of range
  if (position >= entry.size()) return 0;
  return entry[position];
}

bool OBJModel::IsSubsetOf(const OBJModel& other) const {
  if (vertices == nullptr || other.vertices == nullptr) return false;
  return vertices->IsSubsetOf(*other.vertices);
}

// ---- edits ----

void OBJModel::ReSizeVerts(float factor) {
  if (vertices == nullptr) return;
  for (std::uint32_t i = 0; i < vertices->count; ++i) {
    OBJVector& p = (*vertices)[i];
    p.x *= factor;
    p.y *= factor;
    p.z *= factor;
  }
}

void OBJModel::FlipAxis(std::int32_t axis) {
  if (vertices == nullptr) return;
  for (std::uint32_t i = 0; i < vertices->count; ++i) {
    OBJVector& p = (*vertices)[i];
    // Every axis other than 0 and 1 selects z.
    float& coordinate = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    coordinate = FlipSign(coordinate);
  }
  // Normals and centers are derived from the positions, so they are computed again once all
  // vertices have moved.
  if (faces != nullptr) faces->ComputeNormalsAndCenters(*vertices);
}

bool OBJModel::SwapVertices(OBJModel& other) {
  // Equal counts keep the face indices of both models in range after the swap. Only the pointers
  // change hands, and a missing array matches an empty one.
  if (VertexCount(vertices) != VertexCount(other.vertices)) return false;
  std::swap(vertices, other.vertices);
  return true;
}

// ---- texture space ----

bool OBJModel::insideTexture(const OBJFace& face, double u, double v) const {
  if (!HasTexturePolygon(textureCoords, face)) return false;
  std::uint32_t crossings = 0;
  // Starting from the last corner makes the first edge the one that closes the polygon.
  const OBJVector* previous = TextureCorner(textureCoords, face, face.vertexCount - 1);
  for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
    const OBJVector* corner = TextureCorner(textureCoords, face, c);
    const double y1 = previous->y, y2 = corner->y;
    // Even-odd test with a ray towards larger u. One end of each edge is included and the other is
    // not, so a corner shared by two edges is not counted twice, and level edges never reach the
    // division. In the unit square, (0.5, 0.5) crosses only the edge at u = 1: one crossing,
    // inside.
    if ((y1 <= v && v < y2) || (y2 <= v && v < y1)) {
      const float dy = corner->y - previous->y;
      const float dx = corner->x - previous->x;
      const double xi = previous->x + (v - y1) / dy * dx;
      if (u < xi) ++crossings;
    }
    previous = corner;
  }
  return (crossings & 1u) != 0;
}

bool OBJModel::intersectTexture(const OBJVector& a, const OBJVector& b, const OBJFace& face, OBJVector& entry,
                                OBJVector& exit) const {
  // A segment of no length has no direction to clip, so it is treated as a point; entry and exit
  // are set even when the answer is false.
  if (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) {
    entry = a;
    exit = b;
    return insideTexture(face, a.x, a.y);
  }
  if (!HasTexturePolygon(textureCoords, face)) return false;
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  // The part of the segment still inside, as fractions from a to b. Each edge can only narrow it.
  float tEnter = 0.0f, tLeave = 1.0f;
  const OBJVector* previous = TextureCorner(textureCoords, face, face.vertexCount - 1);
  for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
    const OBJVector* corner = TextureCorner(textureCoords, face, c);
    const float ex = corner->x - previous->x;
    const float ey = corner->y - previous->y;
    // The point at t is on the inner side of this edge while num - t * den >= 0. Inner means left
    // of the edge, so the corners must form a convex polygon running counter-clockwise in u and v.
    const float den = ey * dx - ex * dy;
    const float num = (a.y - previous->y) * ex - (a.x - previous->x) * ey;
    previous = corner;
    if (std::fabs(static_cast<double>(den)) < 1e-30) {
      if (num < 0.0f) return false;  // parallel and outside this edge
      continue;
    }
    const float t = num / den;
    // A positive den means the segment leaves through this edge, a negative one that it enters. In
    // the unit square, from (-1, 0.5) to (3, 0.5), the left edge gives -1 / -4 = 0.25 and the
    // right edge 2 / 4 = 0.5, so the clipped part runs from u = 0 to u = 1.
    if (den >= 0.0f) {
      if (t < tLeave) {
        if (t < tEnter) return false;
        tLeave = t;
      }
    } else if (t > tEnter) {
      if (t > tLeave) return false;
      tEnter = t;
    }
  }
  // Written only after every edge has passed, so a miss in the loop leaves the caller's entry and
  // exit untouched. z follows the same fractions as u and v.
  entry = OBJVector{a.x + tEnter * dx, a.y + tEnter * dy, a.z + tEnter * dz, 1.0f};
  exit = OBJVector{a.x + tLeave * dx, a.y + tLeave * dy, a.z + tLeave * dz, 1.0f};
  return true;
}

}  // namespace WavefrontOBJ
