// Which groups hold each face, built once for a walk over all faces; and the
// list of each group, found once for a walk over all groups.
//
// Asking the model for a face's group walks every group, so a walk that asks
// at every group change costs faces times groups; this table answers both
// questions the face-order writer asks in constant time (a face in several
// groups costs a binary search among the few such faces). Asking the map for
// a group's list costs a search of the tree, a cache miss a level, per group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace WavefrontOBJ {

class OBJElementList;
class OBJModel;

// The list of every position of groupNames, in its order: a name listed
// twice has its list at both positions, a name the map lacks has null. One
// walk over the map instead of a search of it per group. Throws
// std::bad_alloc when memory runs out.
std::vector<const OBJElementList*> OBJ_GroupListsInOrder(const OBJModel& model);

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
