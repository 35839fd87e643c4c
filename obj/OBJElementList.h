// A list of 0-based face indices in the order added (a group's faces, or the
// faces of one material). An index may occur twice.
#pragma once

#include <cstdint>
#include <vector>

#include "system/Export.h"

namespace WavefrontOBJ {

class KVL_EXPORT OBJElementList {
 public:
  // Appended only through addFace, which keeps `ascending` true.
  std::vector<std::uint32_t> faces;

  OBJElementList() = default;
  // Reserves the source's size, not its capacity, then copies the entries.
  OBJElementList(const OBJElementList& other);
  OBJElementList& operator=(const OBJElementList& other) = default;
  OBJElementList(OBJElementList&&) noexcept = default;
  OBJElementList& operator=(OBJElementList&&) noexcept = default;

  // Appends; grows the capacity by at least 1024 entries when the list is full.
  void addFace(std::uint32_t face);
  // Linear for a list that was not filled in ascending order, else a binary
  // search (the reader always fills lists in ascending order).
  bool contains(std::uint32_t face) const;
  std::size_t size() const { return faces.size(); }

 private:
  bool ascending = true;  // every entry >= the one before it
};

}  // namespace WavefrontOBJ
