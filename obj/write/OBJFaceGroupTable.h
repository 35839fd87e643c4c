// Which groups hold each face, built once for a walk over all faces.
//
// Asking the model for a face's group walks every group, so a walk that asks
// at every group change costs faces times groups; this table answers both
// questions the face-order writer asks in constant time (a face in several
// groups costs a binary search among the few such faces).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace WavefrontOBJ {

class OBJModel;

class OBJFaceGroupTable {
 public:
  static constexpr std::uint32_t kNoGroup = UINT32_MAX;

  // Groups are numbered by their position in groupNames; a name listed twice
  // counts as its first position, as lookups by name see one list. Entries
  // of a list at or past the model's face count are left out. Throws
  // std::bad_alloc when memory runs out.
  explicit OBJFaceGroupTable(const OBJModel& model);

  // The first group in groupNames order that holds face; kNoGroup for none.
  std::uint32_t FirstGroup(std::uint32_t face) const {
    return face < first_.size() ? first_[face] : kNoGroup;
  }
  // Whether group (a number from this table, or kNoGroup) holds face.
  bool Holds(std::uint32_t group, std::uint32_t face) const;
  // The number of the group called name; kNoGroup when no group is.
  std::uint32_t GroupNamed(const std::string& name) const;

 private:
  std::vector<std::uint32_t> first_;   // per face
  std::vector<std::uint64_t> others_;  // face << 32 | group, for the later groups of a face; sorted
  const OBJModel& model_;
};

}  // namespace WavefrontOBJ
