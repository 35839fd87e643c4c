#include "obj/OBJElementList.h"

#include <algorithm>

namespace WavefrontOBJ {

namespace {
constexpr std::size_t kGrowStep = 1024;
}

OBJElementList::OBJElementList(const OBJElementList& other) : ascending(other.ascending) {
  faces.reserve(other.faces.size());
  faces.insert(faces.end(), other.faces.begin(), other.faces.end());
}

void OBJElementList::addFace(std::uint32_t face) {
  if (faces.size() == faces.capacity()) {
    // Steps of 1024 keep small lists small; past that the step grows with the
    // list, so a group of millions of faces is not copied thousands of times.
    const std::size_t capacity = faces.capacity();
    faces.reserve(capacity + std::max(kGrowStep, capacity / 2));
  }
  if (!faces.empty() && face < faces.back()) ascending = false;
  faces.push_back(face);
}

bool OBJElementList::contains(std::uint32_t face) const {
  if (ascending) return std::binary_search(faces.begin(), faces.end(), face);
  return std::find(faces.begin(), faces.end(), face) != faces.end();
}

}  // namespace WavefrontOBJ
