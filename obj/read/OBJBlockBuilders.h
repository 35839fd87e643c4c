// Writing vectors and faces straight into the slots of their block arrays,
// for the OBJ reader: no element is built elsewhere and copied, and a face
// that turns out bad leaves its slot as it found it.
//
// The arrays end up exactly as push_back would leave them: same count, same
// blocks, each added for the element that first needs it. For a large model
// the builders may take that block from an OBJBlockPreparer, which made it
// ahead of need, rather than have push_back allocate it: only while the
// library's own allocator is in use, so a replaced one sees exactly the
// array's own allocations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj/OBJBasic.h"
#include "obj/OBJFaceArray.h"
#include "obj/OBJVectorArray.h"

namespace WavefrontOBJ {

class OBJBlockPreparer;

// Where prepared blocks of one kind come from; no preparer: none do.
struct OBJPreparedBlocks {
  OBJBlockPreparer* preparer = nullptr;
  std::size_t kind = 0;
  std::size_t maxAhead = 6;  // most blocks ready or in the making at a time

  // A ready block or null.
  void* Take() const;
  // Lets as many blocks be prepared as `elements` more elements need beyond
  // the room left in the last block, up to maxAhead.
  void Expect(std::uint64_t elements, std::uint32_t count, std::uint32_t blockSize) const;
};

// Appends vectors to one block array.
class OBJVectorAppender {
 public:
  // Without an array (null) nothing can be appended.
  explicit OBJVectorAppender(OBJVectorArray* array, OBJPreparedBlocks prepared = {})
      : array_(array), prepared_(prepared) {}

  // About how many vectors the rest of the file holds for this array.
  void ExpectVectors(std::uint64_t vectors) const {
    if (array_ != nullptr) prepared_.Expect(vectors, array_->count, array_->blockSize);
  }

  // False, array unchanged, when the vector cannot be stored.
  bool Append(const OBJVector& vector) {
    if (room_ == 0) return AppendFirstOfBlock(vector);
    *next_++ = vector;
    --room_;
    ++array_->count;
    return true;
  }

 private:
  bool AppendFirstOfBlock(const OBJVector& vector);

  OBJVectorArray* array_;
  OBJPreparedBlocks prepared_;
  OBJVector* next_ = nullptr;
  std::uint32_t room_ = 0;  // free slots at next_ in the last block
};

// Positions by index as OBJVectorArray::operator[] finds them, for indices
// below the count, with the block division done by a multiplication.
class OBJPositionLookup {
 public:
  explicit OBJPositionLookup(const OBJVectorArray& array);
  // Call before a use: the array may have gained blocks since.
  void Refresh() { blocks_ = array_.blocks.data(); }

  const OBJVector& operator[](std::uint32_t i) const {
    if (inverse_ == 0) return blocks_[i][0];
    const auto block = static_cast<std::uint32_t>((static_cast<unsigned __int128>(inverse_) * i) >> 64);
    return blocks_[block][i - block * blockSize_];
  }

 private:
  const OBJVectorArray& array_;
  OBJVector* const* blocks_ = nullptr;
  std::uint32_t blockSize_;
  std::uint64_t inverse_;
};

// Sets face.normal and face.center by the rule of OBJFaceGeometry.h, as
// OBJFace::ComputeNormalAndCenter does.
void OBJComputeNormalAndCenter(OBJFace& face, const OBJPositionLookup& positions);

// Builds one face at a time in the slot it will be stored in: the next free
// slot of the last block, or, when that block is full, a spare face that
// Finish copies into the slot 0 of the block it then adds. Slots beyond the
// array's count are all zero (OBJAllocateZeroedBlock), and a face that is
// not stored is wiped before its slot is given up.
class OBJFaceBuilder {
 public:
  // Without a face array (null) no face can be stored.
  explicit OBJFaceBuilder(OBJFaceArray* faces, OBJPreparedBlocks prepared = {})
      : faces_(faces), prepared_(prepared) {}
  OBJFaceBuilder(const OBJFaceBuilder&) = delete;
  OBJFaceBuilder& operator=(const OBJFaceBuilder&) = delete;

  void Start();

  // Adds a corner as OBJFace::addVertex does: a vertex the face holds already
  // is skipped; false when the face is full.
  bool AddCorner(std::uint32_t vertex, std::uint32_t texture, std::uint32_t normal) {
    return OBJAddCorner(*face_, vertex, texture, normal, /*zeroBeyondCount=*/true);
  }

  // Completes and stores the face (index: the array's count - 1); false,
  // nothing stored, when it needs a block that cannot be had.
  bool Finish(bool hasTexture, bool hasNormal, std::uint32_t smoothingGroup, std::int32_t material,
              const OBJPositionLookup& positions);
  // Clears what a face that is not stored wrote into its slot.
  void Wipe();
  // About how many faces the rest of the file holds: blocks for them are
  // prepared ahead, and no more, so that few are left over at the end.
  void ExpectFaces(std::uint64_t faces);
  // Faces stored so far.
  std::uint32_t Stored() const { return faces_ == nullptr ? 0 : faces_->count; }

 private:
  bool StoreSpare();
  // Tells the preparer how many blocks to keep ready for this array.
  void AllowAhead();

  OBJFaceArray* faces_;
  OBJPreparedBlocks prepared_;
  OBJFace spare_;
  OBJFace* face_ = &spare_;
  std::uint64_t expectedFaces_ = 0;
};

}  // namespace WavefrontOBJ
