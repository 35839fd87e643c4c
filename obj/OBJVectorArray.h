// A block array of OBJVector: vertex positions, normals or texture
// coordinates in file order. Elements never move once stored.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"
#include "system/Export.h"

namespace WavefrontOBJ {

class KVL_EXPORT OBJVectorArray {
 public:
  std::uint32_t blockSize;         // elements per block, fixed at construction
  std::uint32_t count = 0;         // elements stored
  std::int32_t lastBlock = -1;     // last block in use; -1 while there is none
  std::vector<OBJVector*> blocks;  // owned, each one allocation of blockSize elements

  explicit OBJVectorArray(std::uint32_t blockSize);
  ~OBJVectorArray();
  OBJVectorArray(const OBJVectorArray&) = delete;
  OBJVectorArray& operator=(const OBJVectorArray&) = delete;

  // False, array unchanged, when a new block cannot be allocated.
  bool push_back(const OBJVector& vector);
  // The caller keeps i below count; an index beyond the blocks stops the program.
  OBJVector& operator[](std::uint32_t i);
  const OBJVector& operator[](std::uint32_t i) const;

  // Exact equality of all four components (a NaN matches nothing).
  bool Contains(const OBJVector& vector) const;
  // Every element is contained in other; an empty array is a subset of nothing.
  bool IsSubsetOf(const OBJVectorArray& other) const;
  // Writes x, y, z, w of every element in order; dst holds count * 4 floats.
  void ExtractVertices(float* dst) const;
};

}  // namespace WavefrontOBJ
