#include "obj/write/OBJFaceGroupTable.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <new>
#include <string_view>

#include "obj/OBJModel.h"
#include "obj/write/OBJSliceWriter.h"

namespace WavefrontOBJ {

namespace {

std::uint64_t Pair(std::uint32_t face, std::uint32_t group) {
  return std::uint64_t{face} << 32 | group;
}

// The first position of every name in groupNames, found by hashing. Open
// addressing in one array: a model of hundreds of thousands of groups asks
// once per group, and a node per name would cost a cache miss or two more
// each time. A slot keeps the upper half of its name's hash beside the
// position, so that only a name with the same hash is ever compared; lookups
// take the hash first (Hash) and may fetch the slot ahead (Prefetch).
class NamePositions {
 public:
  explicit NamePositions(const std::vector<std::string>& names) : names_(names) {
    std::size_t size = 16;
    while (size < 2 * names.size()) size *= 2;
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    std::vector<std::uint64_t> hashes(names.size());
    for (std::size_t g = 0; g < names.size(); ++g) hashes[g] = Hash(names[g]);
    constexpr std::size_t kAhead = 16;
    for (std::uint32_t g = 0; g < names.size(); ++g) {
      if (g + kAhead < names.size()) Prefetch(hashes[g + kAhead]);
      std::size_t at = hashes[g] & mask_;
      for (;; at = (at + 1) & mask_) {
        if (slots_[at] == kEmpty) {
          slots_[at] = Tag(hashes[g]) | g;
          break;
        }
        if (Matches(slots_[at], hashes[g], names[g])) break;  // a later position of a name
      }
    }
  }

  static std::uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // The first position of the name with this hash; kNoGroup when groupNames
  // does not hold it.
  std::uint32_t Find(std::uint64_t hash, std::string_view name) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      if (slots_[at] == kEmpty) return OBJFaceGroupTable::kNoGroup;
      if (Matches(slots_[at], hash, name)) return static_cast<std::uint32_t>(slots_[at]);
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = UINT64_MAX;
  static std::uint64_t Tag(std::uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }
  bool Matches(std::uint64_t slot, std::uint64_t hash, std::string_view name) const {
    return Tag(slot) == Tag(hash) && names_[static_cast<std::uint32_t>(slot)] == name;
  }

  const std::vector<std::string>& names_;
  std::vector<std::uint64_t> slots_;  // hash tag << 32 | position, or kEmpty
  std::size_t mask_ = 0;
};

// A list of the map and the group it belongs to.
struct Listed {
  const OBJElementList* list;
  std::uint32_t group;
};

// Every list that a name of groupNames leads to, in the map's order. Parts of
// the map, cut at names of groupNames, are walked on their own threads when
// there are many groups.
std::vector<Listed> ListGroups(const OBJModel& model, const NamePositions& seen) {
  using Entry = std::map<std::string, OBJElementList>::const_iterator;
  const std::vector<std::string>& names = model.groupNames;
  constexpr std::size_t kParts = 4;
  std::vector<std::string_view> cuts;
  for (std::size_t p = 1; p < kParts && names.size() > 0; ++p) cuts.push_back(names[names.size() * p / kParts]);
  std::sort(cuts.begin(), cuts.end());
  std::vector<Entry> bounds = {model.groups.begin()};
  for (const std::string_view cut : cuts) bounds.push_back(model.groups.lower_bound(std::string(cut)));
  bounds.push_back(model.groups.end());

  std::vector<std::vector<Listed>> parts(bounds.size() - 1);
  std::atomic<bool> short_of_memory{false};
  OBJ_ForEachPart(parts.size(), model.groups.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    try {
      for (std::size_t p = begin; p < end; ++p) {
        // The nodes first, with their names' hashes; then the slots, fetched
        // some entries ahead.
        std::vector<std::pair<Entry, std::uint64_t>> walked;
        for (Entry entry = bounds[p]; entry != bounds[p + 1]; ++entry) {
          walked.emplace_back(entry, NamePositions::Hash(entry->first));
        }
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < walked.size(); ++i) {
          if (i + kAhead < walked.size()) seen.Prefetch(walked[i + kAhead].second);
          const std::uint32_t g = seen.Find(walked[i].second, walked[i].first->first);
          if (g != OBJFaceGroupTable::kNoGroup) parts[p].push_back(Listed{&walked[i].first->second, g});
        }
      }
    } catch (const std::bad_alloc&) {
      short_of_memory = true;
    }
  });
  if (short_of_memory) throw std::bad_alloc();
  std::vector<Listed> listed;
  for (const std::vector<Listed>& part : parts) listed.insert(listed.end(), part.begin(), part.end());
  return listed;
}

}  // namespace

OBJFaceGroupTable::OBJFaceGroupTable(const OBJModel& model) : model_(model) {
  const std::uint32_t faceCount = model.faces == nullptr ? 0 : model.faces->count;
  first_.assign(faceCount, kNoGroup);
  const std::vector<std::string>& names = model.groupNames;
  const NamePositions seen(names);
  // The lists in the map's order, each under the first position of its name:
  // one pass over the map instead of a search of it per group. A model of
  // many small groups spends this pass waiting for memory (a tree node, a
  // name, a hash slot and a list per group, each list on a page of its own),
  // so parts of the map are walked on several threads, which also find each
  // list's group, and the lists are then read with their data fetched ahead.
  const std::vector<Listed> listed = ListGroups(model, seen);
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // The list's record two steps ahead of its entries.
    if (i + 2 * kAhead < listed.size()) __builtin_prefetch(listed[i + 2 * kAhead].list);
    if (i + kAhead < listed.size() && !listed[i + kAhead].list->faces.empty()) {
      __builtin_prefetch(listed[i + kAhead].list->faces.data());
    }
    const std::uint32_t g = listed[i].group;
    for (const std::uint32_t f : listed[i].list->faces) {
      if (f >= faceCount) continue;
      std::uint32_t& first = first_[f];
      if (first == kNoGroup) {
        first = g;
      } else if (g < first) {
        others_.push_back(Pair(f, first));
        first = g;
      } else if (g != first) {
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
  return at == names.end() ? kNoGroup : static_cast<std::uint32_t>(at - names.begin());
}

}  // namespace WavefrontOBJ
