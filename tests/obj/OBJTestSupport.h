// Helpers shared by the OBJ model tests: fixture paths and small models
// built by hand (scratch folders are kvltest::TempFolder).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "obj/OBJModel.h"
#include "support/TestFiles.h"

namespace objtest {

inline std::string Fixture(const std::string& name) { return std::string(KVL_FIXTURES) + "/obj/" + name; }

inline std::string ReadAll(const std::string& path) { return kvltest::ReadText(path); }

// Adds a vertex to a hand-built model.
inline void AddVertex(WavefrontOBJ::OBJModel& model, float x, float y, float z) {
  model.vertices->push_back(WavefrontOBJ::OBJVector{x, y, z, 1.0f});
}

// Adds a face over the given 0-based vertices and files it under the groups.
inline std::uint32_t AddFace(WavefrontOBJ::OBJModel& model, std::initializer_list<std::uint32_t> corners,
                             std::initializer_list<const char*> groupNames = {},
                             std::uint32_t smoothingGroup = 0) {
  WavefrontOBJ::OBJFace face;
  for (const std::uint32_t v : corners) face.addVertex(v, 0, 0, false, false);
  face.smoothingGroup = smoothingGroup;
  model.addFace(face);
  const std::uint32_t index = model.faces->count - 1;
  for (const char* name : groupNames) model.addFaceToGroup(name, index);
  return index;
}

}  // namespace objtest
