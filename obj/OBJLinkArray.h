// A block array of OBJLinks: one entry per vertex listing the faces that use
// it. The array owns the overflow chains of the entries it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"
#include "system/Export.h"

namespace WavefrontOBJ {

class KVL_EXPORT OBJLinkArray {
 public:
  std::uint32_t blockSize;
  std::uint32_t count = 0;
  std::int32_t lastBlock = -1;
  std::vector<OBJLinks*> blocks;

  explicit OBJLinkArray(std::uint32_t blockSize);
  // Frees every block and every chain behind an entry within count.
  ~OBJLinkArray();
  OBJLinkArray(const OBJLinkArray&) = delete;
  OBJLinkArray& operator=(const OBJLinkArray&) = delete;

  // Copies the node as it is, next pointer included: the array then owns
  // that chain.
  bool push_back(const OBJLinks& links);
  OBJLinks& operator[](std::uint32_t i);
  const OBJLinks& operator[](std::uint32_t i) const;

  // Only while count is 0: allocates the blocks for n empty entries and sets
  // count to n. False when count is not 0 or a block cannot be allocated (the
  // blocks obtained so far stay, count stays 0).
  bool reserve(std::uint32_t n);
};

}  // namespace WavefrontOBJ
