#include "obj/write/OBJFaceGroupTable.h"

#include <algorithm>
#include <atomic>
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

std::uint64_t Pair(std::uint32_t face, std::uint32_t group) { return std::uint64_t{face} << 32 | group; }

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
// addressing in one array of slots: a model of hundreds of thousands of
// groups asks once per group, and a node per name would cost a cache miss or
// two more each time. A slot keeps the upper half of its name's hash beside
// the position, so that only a name with the same hash is ever compared.
//
// Parts of groupNames are put in at the same time, each slot claimed and
// changed atomically: a slot, once claimed by a name, only ever holds
// positions of that name, and the smallest one wins. Every other position
// of a name is noted with its slot, and reads the winner there once all
// parts are done.
class NamePositions {
 public:
  explicit NamePositions(const std::vector<std::string>& names) : names_(names) {
    std::size_t size = 16;
    while (size < 2 * names.size()) size *= 2;
    mask_ = size - 1;
    slots_.reset(new std::uint64_t[size]);
    std::fill(&slots_[0], &slots_[0] + size, kEmpty);
    const std::size_t count = names.size();
    std::vector<std::vector<Repeat>> noted(kOBJMostParts);
    ForEachPartOrThrow(count, count, [&](std::size_t p, std::size_t begin, std::size_t end) {
      PutIn(begin, end, noted[p]);
    });
    for (const std::vector<Repeat>& part : noted) {
      for (const Repeat& r : part) {
        repeats_.emplace_back(r.position, static_cast<std::uint32_t>(slots_[r.slot]));
      }
    }
  }

  static std::uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
  void PrefetchName(std::uint32_t g) const { __builtin_prefetch(&names_[g]); }

  // The position in the first slot along the probe that carries the hash's
  // tag, which is the name's position unless two names share the tag
  // (Confirm tells); kNoGroup when an empty slot comes first, so that no
  // name of groupNames has this hash.
  std::uint32_t Candidate(std::uint64_t hash) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const std::uint64_t slot = slots_[at];
      if (slot == kEmpty) return OBJFaceGroupTable::kNoGroup;
      if (Tag(slot) == Tag(hash)) return static_cast<std::uint32_t>(slot);
    }
  }

  // The first position of name (of this hash) given its candidate;
  // kNoGroup when groupNames does not hold it.
  std::uint32_t Confirm(std::uint32_t candidate, std::uint64_t hash, std::string_view name) const {
    if (candidate == OBJFaceGroupTable::kNoGroup || names_[candidate] == name) return candidate;
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const std::uint64_t slot = slots_[at];
      if (slot == kEmpty) return OBJFaceGroupTable::kNoGroup;
      if (Tag(slot) == Tag(hash) && names_[static_cast<std::uint32_t>(slot)] == name) {
        return static_cast<std::uint32_t>(slot);
      }
    }
  }

  // (position, first position) of every name listed again.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Repeats() const { return repeats_; }

 private:
  struct Repeat {
    std::uint32_t position;
    std::size_t slot;  // where the first position is once all parts are in
  };
  static constexpr std::uint64_t kEmpty = UINT64_MAX;
  static std::uint64_t Tag(std::uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }

  // Puts positions [begin, end) in, hashing some names ahead so that their
  // slots are fetched by the time they go in.
  void PutIn(std::size_t begin, std::size_t end, std::vector<Repeat>& noted) {
    constexpr std::size_t kBatch = 32;
    std::uint64_t hashes[kBatch];
    for (std::size_t first = begin; first < end; first += kBatch) {
      const std::size_t n = std::min(kBatch, end - first);
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = Hash(names_[first + i]);
        Prefetch(hashes[i]);
      }
      for (std::size_t i = 0; i < n; ++i) {
        PutOne(static_cast<std::uint32_t>(first + i), hashes[i], noted);
      }
    }
  }

  void PutOne(std::uint32_t g, std::uint64_t hash, std::vector<Repeat>& noted) {
    const std::uint64_t mine = Tag(hash) | g;
    for (std::size_t at = hash & mask_;;) {
      std::atomic_ref<std::uint64_t> slot(slots_[at]);
      std::uint64_t seen = slot.load(std::memory_order_relaxed);
      if (seen == kEmpty) {
        if (slot.compare_exchange_strong(seen, mine, std::memory_order_relaxed)) return;
        continue;  // claimed meanwhile: look at it again
      }
      const std::uint32_t held = static_cast<std::uint32_t>(seen);
      if (Tag(seen) != Tag(hash) || names_[held] != names_[g]) {
        at = (at + 1) & mask_;
        continue;
      }
      if (held < g) return noted.push_back(Repeat{g, at});
      if (slot.compare_exchange_strong(seen, mine, std::memory_order_relaxed)) {
        return noted.push_back(Repeat{held, at});
      }
    }
  }

  const std::vector<std::string>& names_;
  std::unique_ptr<std::uint64_t[]> slots_;  // hash tag << 32 | position, or kEmpty
  std::size_t mask_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats_;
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
void File(std::uint32_t& first, std::uint32_t face, std::uint32_t g, std::vector<std::uint64_t>& others) {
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
  const NamePositions seen(model.groupNames);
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
  const NamePositions seen(names);
  const std::vector<Entry> cuts = MapCuts(model, parts);
  // Every entry has a name of its own, so the parts store to positions of
  // their own.
  ForEachPartOrThrow(parts, groupCount, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      WalkRun<false>(cuts[p], cuts[p + 1], seen,
                     [&](const OBJElementList& list, std::uint32_t g) { lists[g] = &list; });
    }
  });
  for (const auto& [g, first] : seen.Repeats()) lists[g] = lists[first];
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
