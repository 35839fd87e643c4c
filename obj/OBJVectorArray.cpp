/*
 * Keeps vectors in fixed-size blocks through the shared blockarray helpers, and adds linear scans
 * that read each element through the checked index operator.
 */
#include "obj/OBJVectorArray.h"

#include "obj/OBJBlockArray.h"

namespace WavefrontOBJ {

OBJVectorArray::OBJVectorArray(std::uint32_t size) : blockSize(size) {}

OBJVectorArray::~OBJVectorArray() { blockarray::FreeBlocks(*this); }

bool OBJVectorArray::push_back(const OBJVector& vector) { return blockarray::PushBack(*this, vector); }

OBJVector& OBJVectorArray::operator[](std::uint32_t i) {
  return blockarray::At<OBJVector>(*this, i, "OBJVectorArray");
}

const OBJVector& OBJVectorArray::operator[](std::uint32_t i) const {
  // The cast lets both overloads share one lookup; the element leaves as const again.
  return blockarray::At<OBJVector>(const_cast<OBJVectorArray&>(*this), i, "OBJVectorArray");
}

bool OBJVectorArray::Contains(const OBJVector& v) const {
  for (std::uint32_t i = 0; i < count; ++i) {
    const OBJVector& e = (*this)[i];
    // Compared as floats, so 0.0 matches -0.0.
    if (e.x == v.x && e.y == v.y && e.z == v.z && e.w == v.w) return true;
  }
  return false;
}

bool OBJVectorArray::IsSubsetOf(const OBJVectorArray& other) const {
  // Duplicates don't count: {a, a} is a subset of {a}. Cost grows with the product of both counts.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!other.Contains((*this)[i])) return false;
  }
  return count > 0;
}

void OBJVectorArray::ExtractVertices(float* dst) const {
  for (std::uint32_t i = 0; i < count; ++i) {
    const OBJVector& e = (*this)[i];
    *dst++ = e.x;
    *dst++ = e.y;
    *dst++ = e.z;
    *dst++ = e.w;
  }
}

}  // namespace WavefrontOBJ
