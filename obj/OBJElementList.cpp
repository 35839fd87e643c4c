#include "obj/OBJElementList.h"

#include <algorithm>

namespace WavefrontOBJ {

namespace {
// A list starts with room for a few faces and grows by half: a model of many
// small polygroups has a list per group, and 200,000 lists of a 1024-face
// first step took 800 MB for a 14 MB file.
constexpr std::size_t kFirstRoom = 8;
}  // namespace

OBJElementList::OBJElementList(const OBJElementList& other) : ascending(other.ascending) {
  faces.reserve(other.faces.size());
  faces.insert(faces.end(), other.faces.begin(), other.faces.end());
}

void OBJElementList::addFace(std::uint32_t face) {
  if (faces.size() == faces.capacity()) {
    // Growing by half, a group of millions of faces is copied a few dozen
    // times, about three times its size in all.
    const std::size_t capacity = faces.capacity();
    faces.reserve(capacity + std::max(kFirstRoom, capacity / 2));
  }
  if (!faces.empty() && face < faces.back()) ascending = false;
  faces.push_back(face);
}

bool OBJElementList::contains(std::uint32_t face) const {
  if (ascending) return std::binary_search(faces.begin(), faces.end(), face);
  return std::find(faces.begin(), faces.end(), face) != faces.end();
}

}  // namespace WavefrontOBJ
