// A block array of OBJFace in file order. Faces are large records, so they
// are stored once in blocks of thousands and never copied again.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"
#include "system/Export.h"

namespace WavefrontOBJ {

class OBJVectorArray;

class KVL_EXPORT OBJFaceArray {
 public:
  std::uint32_t blockSize;
  std::uint32_t count = 0;
  std::int32_t lastBlock = -1;
  std::vector<OBJFace*> blocks;

  explicit OBJFaceArray(std::uint32_t blockSize);
  ~OBJFaceArray();
  OBJFaceArray(const OBJFaceArray&) = delete;
  OBJFaceArray& operator=(const OBJFaceArray&) = delete;

  // Stores the face by assignment (normal and centre included); false, array
  // unchanged, when a new block cannot be allocated.
  bool push_back(const OBJFace& face);
  OBJFace& operator[](std::uint32_t i);
  const OBJFace& operator[](std::uint32_t i) const;

  // ComputeNormalAndCenter on every face, in index order.
  void ComputeNormalsAndCenters(const OBJVectorArray& vertices);
  // Faces with exactly n corners.
  std::uint32_t FaceTypeCount(std::uint32_t n) const;
  // The vertex indices of every face with exactly n corners, face after face,
  // in a new array the caller releases with delete[]. faceCount receives
  // FaceTypeCount(n); null when that is 0 or the array cannot be allocated.
  std::uint32_t* ExtractFaceIndices(std::uint32_t n, std::uint32_t& faceCount) const;
  // Kept for interface compatibility; draws nothing.
  void RenderNormals(float length, float* color) const;
};

}  // namespace WavefrontOBJ
