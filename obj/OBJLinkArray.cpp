/*
 * Keeps link nodes in block storage and owns the chains behind them; entries come one at a time
 * from push_back or all at once, empty, from reserve.
 */
#include "obj/OBJLinkArray.h"

#include "obj/OBJBlockArray.h"

namespace WavefrontOBJ {

OBJLinkArray::OBJLinkArray(std::uint32_t size) : blockSize(size) {}

OBJLinkArray::~OBJLinkArray() {
  // Chains go first, because the pointers that lead to them lie in the blocks freed next.
  for (std::uint32_t i = 0; i < count; ++i) (*this)[i].FreeChain();
  blockarray::FreeBlocks(*this);
}

bool OBJLinkArray::push_back(const OBJLinks& links) { return blockarray::PushBack(*this, links); }

OBJLinks& OBJLinkArray::operator[](std::uint32_t i) {
  return blockarray::At<OBJLinks>(*this, i, "OBJLinkArray");
}

const OBJLinks& OBJLinkArray::operator[](std::uint32_t i) const {
  return blockarray::At<OBJLinks>(const_cast<OBJLinkArray&>(*this), i, "OBJLinkArray");
}

bool OBJLinkArray::reserve(std::uint32_t n) {
  if (count != 0 || blockSize == 0) return false;
  // Rounds up: n = 10 with blocks of 4 gives 2 + 1 = 3 blocks, so 12 slots are constructed while
  // count becomes 10.
  const std::uint32_t blocksNeeded = n / blockSize + (n % blockSize != 0 ? 1 : 0);
  for (std::uint32_t b = 0; b < blocksNeeded; ++b) {
    OBJLinks* block = blockarray::AddBlock<OBJLinks>(*this);
    if (block == nullptr) return false;
    for (std::uint32_t s = 0; s < blockSize; ++s) ::new (static_cast<void*>(block + s)) OBJLinks;
  }
  count = n;
  return true;
}

}  // namespace WavefrontOBJ
