#include "obj/write/OBJFaceGroupTable.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "obj/OBJModel.h"

namespace WavefrontOBJ {

namespace {

std::uint64_t Pair(std::uint32_t face, std::uint32_t group) {
  return std::uint64_t{face} << 32 | group;
}

}  // namespace

OBJFaceGroupTable::OBJFaceGroupTable(const OBJModel& model) : model_(model) {
  const std::uint32_t faceCount = model.faces == nullptr ? 0 : model.faces->count;
  first_.assign(faceCount, kNoGroup);
  const std::vector<std::string>& names = model.groupNames;
  canonical_.resize(names.size());
  std::unordered_map<std::string_view, std::uint32_t> seen;
  seen.reserve(names.size());
  for (std::uint32_t g = 0; g < names.size(); ++g) {
    const auto [entry, fresh] = seen.emplace(names[g], g);
    canonical_[g] = entry->second;
    if (!fresh) continue;  // the same list as the earlier position
    const auto list = model.groups.find(names[g]);
    if (list == model.groups.end()) continue;
    for (const std::uint32_t f : list->second.faces) {
      if (f >= faceCount) continue;
      if (first_[f] == kNoGroup) {
        first_[f] = g;
      } else if (first_[f] != g) {
        others_.push_back(Pair(f, g));
      }
    }
  }
  std::sort(others_.begin(), others_.end());
  others_.erase(std::unique(others_.begin(), others_.end()), others_.end());
}

bool OBJFaceGroupTable::Holds(std::uint32_t group, std::uint32_t face) const {
  if (group == kNoGroup || face >= first_.size()) return false;
  if (first_[face] == group) return true;
  return !others_.empty() && std::binary_search(others_.begin(), others_.end(), Pair(face, group));
}

std::uint32_t OBJFaceGroupTable::GroupNamed(const std::string& name) const {
  if (model_.groups.find(name) == model_.groups.end()) return kNoGroup;
  const std::vector<std::string>& names = model_.groupNames;
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? kNoGroup : canonical_[static_cast<std::size_t>(at - names.begin())];
}

}  // namespace WavefrontOBJ
