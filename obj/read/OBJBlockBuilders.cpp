#include "obj/read/OBJBlockBuilders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "obj/OBJBlockArray.h"
#include "obj/OBJBlockPreparer.h"
#include "obj/OBJFaceGeometry.h"

namespace WavefrontOBJ {

namespace {

// Adds a block made elsewhere to an array, as push_back adds the block it
// allocates, and stores element in its first slot. False, array unchanged,
// when the block list cannot grow; the block is then released.
template <class Array, class T>
bool AdoptBlock(Array& array, T* block, const T& element) {
  if (!blockarray::AppendBlock(array, block)) return false;
  // As push_back stores it: into a default-constructed slot, by assignment,
  // so that every field (a face's normal and centre too) comes along.
  *::new (static_cast<void*>(block)) T = element;
  ++array.count;
  return true;
}

}  // namespace

void* OBJPreparedBlocks::Take() const {
  return preparer != nullptr && OBJBlockAllocatorIsDefault() ? preparer->Take(kind) : nullptr;
}

void OBJPreparedBlocks::Expect(std::uint64_t elements, std::uint32_t count, std::uint32_t blockSize) const {
  if (preparer == nullptr || blockSize == 0) return;
  const std::uint32_t room = count % blockSize == 0 ? 0 : blockSize - count % blockSize;
  const std::uint64_t beyond = elements > room ? elements - room : 0;
  const std::uint64_t blocks = (beyond + blockSize - 1) / blockSize;
  preparer->Allow(kind, OBJBlockAllocatorIsDefault()
                            ? static_cast<std::size_t>(std::min<std::uint64_t>(blocks, maxAhead))
                            : 0);
}

// ---- vectors ----

bool OBJVectorAppender::AppendFirstOfBlock(const OBJVector& vector) {
  if (array_ == nullptr) return false;
  OBJVectorArray& array = *array_;
  const std::uint32_t slot = array.blockSize == 0 ? 0 : array.count % array.blockSize;
  if (slot == 0 || array.count == UINT32_MAX) {
    // A new block: prepared ahead, or allocated by the array itself.
    auto* block = array.count != UINT32_MAX && array.blockSize != 0
                      ? static_cast<OBJVector*>(prepared_.Take())
                      : nullptr;
    if (block != nullptr) {
      if (!AdoptBlock(array, block, vector)) return false;
    } else if (!array.push_back(vector)) {
      return false;
    }
    next_ = array.blocks.back() + 1;
    room_ = array.blockSize - 1;
  } else {
    // The last block had room when the read began.
    next_ = array.blocks[static_cast<std::size_t>(array.lastBlock)] + slot;
    room_ = array.blockSize - slot;
    *next_++ = vector;
    --room_;
    ++array.count;
  }
  if (room_ > UINT32_MAX - array.count) room_ = UINT32_MAX - array.count;
  return true;
}

// ---- positions, normals and centres ----

OBJPositionLookup::OBJPositionLookup(const OBJVectorArray& array)
    : array_(array),
      blockSize_(array.blockSize),
      // Exact for every 32-bit index and any divisor above 1 (Lemire's
      // division by multiplication); a block size of 1 needs no division.
      inverse_(array.blockSize > 1 ? UINT64_MAX / array.blockSize + 1 : 0) {
  Refresh();
}

void OBJComputeNormalAndCenter(OBJFace& face, const OBJPositionLookup& positions) {
  face.normal = OBJFaceNormal(face, positions);
  face.center = OBJFaceCenter(face, positions);
}

// ---- faces ----

void OBJFaceBuilder::Start() {
  face_ = &spare_;
  if (faces_ != nullptr) {
    const std::uint32_t size = faces_->blockSize;
    if (size != 0 && faces_->count % size != 0 && faces_->count != UINT32_MAX) {
      face_ = faces_->blocks[static_cast<std::size_t>(faces_->lastBlock)] + faces_->count % size;
    }
  }
  // A free slot is zero and the spare was wiped: the face starts empty.
  face_->vertexCount = 0;
}

bool OBJFaceBuilder::Finish(bool hasTexture, bool hasNormal, std::uint32_t smoothingGroup,
                            std::int32_t material, const OBJPositionLookup& positions) {
  if (faces_ == nullptr) {
    Wipe();
    return false;
  }
  OBJFace& face = *face_;
  // addVertex sets the flags with every corner it stores.
  face.hasTexture = face.vertexCount > 0 && hasTexture;
  face.hasNormal = face.vertexCount > 0 && hasNormal;
  face.smoothingGroup = smoothingGroup;
  face.materialIndex = material;
  OBJComputeNormalAndCenter(face, positions);
  if (face_ != &spare_) {
    ++faces_->count;
    return true;
  }
  const bool stored = StoreSpare();
  Wipe();
  return stored;
}

void OBJFaceBuilder::ExpectFaces(std::uint64_t faces) {
  expectedFaces_ = faces;
  AllowAhead();
}

void OBJFaceBuilder::AllowAhead() {
  if (faces_ != nullptr) prepared_.Expect(expectedFaces_, faces_->count, faces_->blockSize);
}

// The first face of a new block: into a prepared block if one is ready,
// else through push_back, which allocates it.
bool OBJFaceBuilder::StoreSpare() {
  OBJFaceArray& faces = *faces_;
  if (faces.count != UINT32_MAX && faces.blockSize != 0) {
    if (auto* block = static_cast<OBJFace*>(prepared_.Take())) {
      if (!AdoptBlock(faces, block, spare_)) return false;
      AllowAhead();
      return true;
    }
  }
  if (!faces.push_back(spare_)) return false;
  AllowAhead();
  return true;
}

void OBJFaceBuilder::Wipe() {
  OBJFace& face = *face_;
  for (std::uint32_t i = 0; i < face.vertexCount && i < kOBJMaxFaceVertices; ++i) {
    face.vertexIndex[i] = 0;
    face.textureIndex[i] = 0;
    face.normalIndex[i] = 0;
  }
  // The spare goes back to a default face, a slot back to zero bytes.
  const bool spare = face_ == &spare_;
  face.vertexCount = 0;
  face.hasTexture = false;
  face.hasNormal = false;
  face.smoothingGroup = 0;
  face.materialIndex = spare ? -1 : 0;
  face.normal = spare ? gZeroVector : OBJVector{0.0f, 0.0f, 0.0f, 0.0f};
  face.center = face.normal;
}

}  // namespace WavefrontOBJ
