#include "obj/write/OBJFaceGroupTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string_view>

#include "obj/OBJModel.h"
#include "obj/write/OBJSliceWriter.h"

namespace WavefrontOBJ {

namespace {

using Entry = std::map<std::string, OBJElementList>::const_iterator;

std::uint64_t Pair(std::uint32_t face, std::uint32_t group) {
  return std::uint64_t{face} << 32 | group;
}

// Runs part(p, begin, end) for the parts OBJ_ForEachPart makes of [0, count);
// a part that runs out of memory makes the whole call throw std::bad_alloc,
// after every part has ended.
void ForEachPartOrThrow(std::size_t count, std::size_t weight,
                        const std::function<void(std::size_t, std::size_t, std::size_t)>& part) {
  std::atomic<bool> shortOfMemory{false};
  OBJ_ForEachPart(count, weight, [&](std::size_t p, std::size_t begin, std::size_t end) {
    try {
      part(p, begin, end);
    } catch (const std::bad_alloc&) {
      shortOfMemory = true;
    }
  });
  if (shortOfMemory) throw std::bad_alloc();
}

// The first position of every name in groupNames, found by hashing. Open
// addressing in arrays of slots: a model of hundreds of thousands of groups
// asks once per group, and a node per name would cost a cache miss or two
// more each time. A slot keeps the upper half of its name's hash beside the
// position, so that only a name with the same hash is ever compared.
//
// The slots fall into one table per part, chosen by the hash, so that the
// parts fill their tables at the same time; each part walks the names in
// order and takes those of its table, which keeps every name at its first
// position.
class NamePositions {
 public:
  NamePositions(const std::vector<std::string>& names, std::size_t parts)
      : names_(names), tables_(std::clamp<std::size_t>(parts, 1, kOBJMostParts)),
        repeats_(tables_.size()) {
    const std::size_t count = names.size();
    // Left unset: each part first touches the pages it fills.
    hashes_.reset(new std::uint64_t[count]);
    tableOf_.reset(new unsigned char[count]);
    // How many names each table gets from each part, counted apart: parts
    // adding to one shared array would fight over its cache line.
    std::vector<std::size_t> counted(kOBJMostParts * tables_.size(), 0);
    ForEachPartOrThrow(count, count, [&](std::size_t p, std::size_t begin, std::size_t end) {
      std::size_t counts[kOBJMostParts] = {};
      for (std::size_t g = begin; g < end; ++g) {
        hashes_[g] = Hash(names[g]);
        tableOf_[g] = static_cast<unsigned char>(TableOf(hashes_[g]));
        ++counts[tableOf_[g]];
      }
      std::copy(counts, counts + tables_.size(), &counted[p * tables_.size()]);
    });
    std::size_t offset = 0;
    for (std::size_t t = 0; t < tables_.size(); ++t) {
      std::size_t namesIn = 0;
      for (std::size_t p = 0; p < kOBJMostParts; ++p) namesIn += counted[p * tables_.size() + t];
      // At most half full, so that a probe ends at an empty slot soon.
      std::size_t size = 16;
      while (size < 2 * namesIn) size *= 2;
      tables_[t] = Table{offset, size - 1};
      offset += size;
    }
    slots_.reset(new std::uint64_t[offset]);
    ForEachPartOrThrow(tables_.size(), count, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t t = begin; t < end; ++t) Fill(t);
    });
  }

  static std::uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[SlotOf(hash)]); }
  void PrefetchName(std::uint32_t g) const { __builtin_prefetch(&names_[g]); }

  // The position in the first slot along the probe that carries the hash's
  // tag, which is the name's position unless two names share the tag
  // (Confirm tells); kNoGroup when an empty slot comes first, so that no
  // name of groupNames has this hash.
  std::uint32_t Candidate(std::uint64_t hash) const {
    const Table& table = tables_[TableOf(hash)];
    for (std::size_t at = hash & table.mask;; at = (at + 1) & table.mask) {
      const std::uint64_t slot = slots_[table.offset + at];
      if (slot == kEmpty) return OBJFaceGroupTable::kNoGroup;
      if (Tag(slot) == Tag(hash)) return static_cast<std::uint32_t>(slot);
    }
  }

  // Calls repeat(g, first) for every position g whose name is listed
  // before, at position first.
  template <typename Repeat>
  void ForEachRepeat(Repeat&& repeat) const {
    for (const auto& table : repeats_) {
      for (const auto& [g, first] : table) repeat(g, first);
    }
  }

  // The first position of name (of this hash) given its candidate;
  // kNoGroup when groupNames does not hold it.
  std::uint32_t Confirm(std::uint32_t candidate, std::uint64_t hash, std::string_view name) const {
    if (candidate == OBJFaceGroupTable::kNoGroup || names_[candidate] == name) return candidate;
    return Find(hash, name);
  }

 private:
  struct Table {
    std::size_t offset;  // of its first slot in slots_
    std::size_t mask;    // its size - 1, a power of two less one
  };
  static constexpr std::uint64_t kEmpty = UINT64_MAX;
  static std::uint64_t Tag(std::uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }
  // The table from the tag's bits (the slot comes from the low ones):
  // multiplying scales them onto [0, tables).
  std::size_t TableOf(std::uint64_t hash) const { return ((hash >> 32) * tables_.size()) >> 32; }
  std::size_t SlotOf(std::uint64_t hash) const {
    const Table& table = tables_[TableOf(hash)];
    return table.offset + (hash & table.mask);
  }
  bool Matches(std::uint64_t slot, std::uint64_t hash, std::string_view name) const {
    return Tag(slot) == Tag(hash) && names_[static_cast<std::uint32_t>(slot)] == name;
  }

  std::uint32_t Find(std::uint64_t hash, std::string_view name) const {
    const Table& table = tables_[TableOf(hash)];
    for (std::size_t at = hash & table.mask;; at = (at + 1) & table.mask) {
      const std::uint64_t slot = slots_[table.offset + at];
      if (slot == kEmpty) return OBJFaceGroupTable::kNoGroup;
      if (Matches(slot, hash, name)) return static_cast<std::uint32_t>(slot);
    }
  }

  // The next position from g on whose name goes to table t; count if none.
  std::size_t NextIn(std::size_t t, std::size_t g) const {
    const std::size_t count = names_.size();
    if (g >= count) return count;
    const void* at = std::memchr(&tableOf_[g], static_cast<int>(t), count - g);
    if (at == nullptr) return count;
    return static_cast<std::size_t>(static_cast<const unsigned char*>(at) - tableOf_.get());
  }

  // Puts the names of table t in, in order, their slots fetched some names
  // ahead.
  void Fill(std::size_t t) {
    const Table& table = tables_[t];
    std::fill(&slots_[table.offset], &slots_[table.offset] + table.mask + 1, kEmpty);
    const std::size_t count = names_.size();
    constexpr int kAhead = 16;
    std::size_t ahead = NextIn(t, 0);
    for (int k = 0; k < kAhead && ahead < count; ++k) {
      Prefetch(hashes_[ahead]);
      ahead = NextIn(t, ahead + 1);
    }
    for (std::size_t g = NextIn(t, 0); g < count; g = NextIn(t, g + 1)) {
      if (ahead < count) {
        Prefetch(hashes_[ahead]);
        ahead = NextIn(t, ahead + 1);
      }
      const std::uint64_t hash = hashes_[g];
      for (std::size_t at = hash & table.mask;; at = (at + 1) & table.mask) {
        std::uint64_t& slot = slots_[table.offset + at];
        if (slot == kEmpty) {
          slot = Tag(hash) | g;
          break;
        }
        if (Matches(slot, hash, names_[g])) {  // a later position of a name
          repeats_[t].emplace_back(static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(slot));
          break;
        }
      }
    }
  }

  const std::vector<std::string>& names_;
  std::unique_ptr<std::uint64_t[]> hashes_;     // per position
  std::unique_ptr<unsigned char[]> tableOf_;  // per position
  std::vector<Table> tables_;
  std::unique_ptr<std::uint64_t[]> slots_;  // hash tag << 32 | position, or kEmpty
  // Per table: (position, first position) of each name listed again.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> repeats_;
};

// Cuts of the map into `parts` runs of about equal length: names sampled
// evenly from groupNames, sorted, give the cuts at their quantiles. parts + 1
// entries, the first the map's begin and the last its end.
std::vector<Entry> MapCuts(const OBJModel& model, std::size_t parts) {
  constexpr std::size_t kSamplesPerPart = 128;
  const std::vector<std::string>& names = model.groupNames;
  std::vector<std::string_view> sample;
  const std::size_t wanted = std::min(names.size(), parts * kSamplesPerPart);
  for (std::size_t i = 0; i < wanted; ++i) sample.push_back(names[i * names.size() / wanted]);
  std::sort(sample.begin(), sample.end());
  std::vector<Entry> cuts = {model.groups.begin()};
  for (std::size_t p = 1; p < parts && !sample.empty(); ++p) {
    cuts.push_back(model.groups.lower_bound(std::string(sample[p * sample.size() / parts])));
  }
  while (cuts.size() < parts) cuts.push_back(model.groups.end());
  cuts.push_back(model.groups.end());
  return cuts;
}

// Files face under group g: the first group of a face is the smallest number
// seen for it, every other one goes to others. Order does not matter, so
// parts may file at the same time (shared: first is then changed atomically).
template <bool kShared>
void File(std::uint32_t& first, std::uint32_t face, std::uint32_t g,
          std::vector<std::uint64_t>& others) {
  if constexpr (kShared) {
    std::atomic_ref<std::uint32_t> slot(first);
    std::uint32_t seen = slot.load(std::memory_order_relaxed);
    for (;;) {
      if (seen == g) return;
      if (seen < g) return others.push_back(Pair(face, g));
      if (slot.compare_exchange_weak(seen, g, std::memory_order_relaxed)) break;
    }
    if (seen != OBJFaceGroupTable::kNoGroup) others.push_back(Pair(face, seen));
  } else {
    if (first == g) return;
    if (first < g) return others.push_back(Pair(face, g));
    if (first != OBJFaceGroupTable::kNoGroup) others.push_back(Pair(face, first));
    first = g;
  }
}

// Calls take(list, g) for the map entries in [from, to) whose names
// groupNames holds, g the first position of the name.
//
// Stepping from node to node is a chain of loads that each wait for memory,
// and nothing can fetch a node before the one before it has come. So the rest
// of an entry's work goes on in its shadow, as a pipeline: an entry's slot
// and list record are asked for when the walk reaches it; kLookLag entries
// later its slot is read and its candidate name (and with kFetchData, the
// list's data) asked for; kTakeLag entries later the name is compared and
// the list taken, everything at hand by then.
template <bool kFetchData, typename Take>
void WalkRun(Entry from, Entry to, const NamePositions& seen, Take&& take) {
  struct InFlight {
    const std::string* name;
    const OBJElementList* list;
    std::uint64_t hash;
    std::uint32_t candidate;
  };
  constexpr std::size_t kLookLag = 8, kTakeLag = 16, kRing = 32;
  static_assert(kLookLag < kTakeLag && kTakeLag < kRing);
  InFlight ring[kRing];
  const auto look = [&](InFlight& e) {
    e.candidate = seen.Candidate(e.hash);
    if (e.candidate != OBJFaceGroupTable::kNoGroup) seen.PrefetchName(e.candidate);
    if (kFetchData && !e.list->faces.empty()) __builtin_prefetch(e.list->faces.data());
  };
  const auto pass = [&](const InFlight& e) {
    const std::uint32_t g = seen.Confirm(e.candidate, e.hash, *e.name);
    if (g != OBJFaceGroupTable::kNoGroup) take(*e.list, g);
  };
  std::size_t n = 0;  // entries walked
  for (Entry entry = from; entry != to; ++entry, ++n) {
    InFlight& e = ring[n % kRing];
    e = InFlight{&entry->first, &entry->second, NamePositions::Hash(entry->first), 0};
    seen.Prefetch(e.hash);
    __builtin_prefetch(e.list);
    if (n >= kLookLag) look(ring[(n - kLookLag) % kRing]);
    if (n >= kTakeLag) pass(ring[(n - kTakeLag) % kRing]);
  }
  for (std::size_t k = n > kLookLag ? n - kLookLag : 0; k < n; ++k) look(ring[k % kRing]);
  for (std::size_t k = n > kTakeLag ? n - kTakeLag : 0; k < n; ++k) pass(ring[k % kRing]);
}

// Files the faces of the lists in [from, to) under their groups.
template <bool kShared>
void FileRun(Entry from, Entry to, const NamePositions& seen, std::vector<std::uint32_t>& first,
             std::vector<std::uint64_t>& others) {
  const std::size_t faceCount = first.size();
  WalkRun<true>(from, to, seen, [&](const OBJElementList& list, std::uint32_t g) {
    for (const std::uint32_t f : list.faces) {
      if (f < faceCount) File<kShared>(first[f], f, g, others);
    }
  });
}

}  // namespace

OBJFaceGroupTable::OBJFaceGroupTable(const OBJModel& model) : model_(model) {
  const std::uint32_t faceCount = model.faces == nullptr ? 0 : model.faces->count;
  first_.assign(faceCount, kNoGroup);
  // A model of many small groups spends its time here waiting for memory: a
  // tree node, a name, a hash slot and a list per group, each list on a page
  // of its own. So the map is cut into runs of about equal length, each run
  // walked on a thread of its own (WalkRun).
  const std::size_t groupCount = model.groups.size();
  const std::size_t parts = std::max<std::size_t>(OBJ_PartCount(groupCount, groupCount), 1);
  const NamePositions seen(model.groupNames, parts);
  const std::vector<Entry> cuts = MapCuts(model, parts);
  std::vector<std::vector<std::uint64_t>> others(parts);
  ForEachPartOrThrow(parts, groupCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      if (parts > 1) {
        FileRun<true>(cuts[p], cuts[p + 1], seen, first_, others[p]);
      } else {
        FileRun<false>(cuts[p], cuts[p + 1], seen, first_, others[p]);
      }
    }
  });
  for (const std::vector<std::uint64_t>& part : others) {
    others_.insert(others_.end(), part.begin(), part.end());
  }
  std::sort(others_.begin(), others_.end());
  others_.erase(std::unique(others_.begin(), others_.end()), others_.end());
}

std::vector<const OBJElementList*> OBJ_GroupListsInOrder(const OBJModel& model) {
  const std::vector<std::string>& names = model.groupNames;
  std::vector<const OBJElementList*> lists(names.size(), nullptr);
  const std::size_t groupCount = model.groups.size();
  const std::size_t parts = std::max<std::size_t>(OBJ_PartCount(groupCount, groupCount), 1);
  const NamePositions seen(names, parts);
  const std::vector<Entry> cuts = MapCuts(model, parts);
  // Every entry has a name of its own, so the parts store to positions of
  // their own.
  ForEachPartOrThrow(parts, groupCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      WalkRun<false>(cuts[p], cuts[p + 1], seen,
                     [&](const OBJElementList& list, std::uint32_t g) { lists[g] = &list; });
    }
  });
  seen.ForEachRepeat([&](std::uint32_t g, std::uint32_t first) { lists[g] = lists[first]; });
  return lists;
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
