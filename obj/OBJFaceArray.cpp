/*
 * Keeps faces in the shared block storage and answers questions about them by walking the indices
 * from 0 to count - 1. ExtractFaceIndices makes two such walks, one to size its result and one to
 * fill it, so the faces must not change in between.
 */
#include "obj/OBJFaceArray.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "obj/OBJBlockArray.h"
#include "obj/OBJVectorArray.h"

namespace WavefrontOBJ {

OBJFaceArray::OBJFaceArray(std::uint32_t size) : blockSize(size) {}

OBJFaceArray::~OBJFaceArray() { blockarray::FreeBlocks(*this); }

bool OBJFaceArray::push_back(const OBJFace& face) { return blockarray::PushBack(*this, face); }

OBJFace& OBJFaceArray::operator[](std::uint32_t i) {
  return blockarray::At<OBJFace>(*this, i, "OBJFaceArray");
}

const OBJFace& OBJFaceArray::operator[](std::uint32_t i) const {
  // The cast only lets At serve both overloads; At reads the array's fields and does not alter
  // them.
  return blockarray::At<OBJFace>(const_cast<OBJFaceArray&>(*this), i, "OBJFaceArray");
}

void OBJFaceArray::ComputeNormalsAndCenters(const OBJVectorArray& vertices) {
  for (std::uint32_t i = 0; i < count; ++i) (*this)[i].ComputeNormalAndCenter(vertices);
}

std::uint32_t OBJFaceArray::FaceTypeCount(std::uint32_t n) const {
  std::uint32_t matches = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((*this)[i].vertexCount == n) ++matches;
  }
  return matches;
}

std::uint32_t* OBJFaceArray::ExtractFaceIndices(std::uint32_t n, std::uint32_t& faceCount) const {
  faceCount = FaceTypeCount(n);
  if (faceCount == 0) return nullptr;
  // Widened before multiplying: 88 corners times 50,000,000 faces is 4,400,000,000, more than 32
  // bits hold.
  const std::size_t expected = static_cast<std::size_t>(n) * faceCount;
  auto* indices = new (std::nothrow) std::uint32_t[expected];
  // faceCount stays nonzero here, which tells a failed allocation from a search without matches.
  if (indices == nullptr) return nullptr;
  std::size_t written = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const OBJFace& face = (*this)[i];
    if (face.vertexCount != n) continue;
    for (std::uint32_t c = 0; c < n; ++c) indices[written++] = face.vertexIndex[c];
  }
  if (written != expected) {
    std::fprintf(stderr, "OBJFaceArray::ExtractFaceIndices: assertion vertexI == vertexICount failed\n");
    std::abort();
  }
  return indices;
}

void OBJFaceArray::RenderNormals(float length, float* color) const {
  (void)length;
  (void)color;
}

}  // namespace WavefrontOBJ
