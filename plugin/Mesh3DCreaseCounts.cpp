#include "plugin/Mesh3DCreaseCounts.h"

#include <algorithm>

#include "obj/OBJModel.h"

using WavefrontOBJ::OBJLinks;

bool Mesh3D_FewLinks(const OBJLinks& entry) {
  std::uint32_t nodes = 0;
  for (const OBJLinks* node = &entry; node != nullptr; node = node->next) {
    if (++nodes > kMesh3DDirectLinkNodes) return false;
  }
  return true;
}

namespace {

bool Lists(const OBJLinks& entry, std::uint32_t face) {
  for (const OBJLinks* node = &entry; node != nullptr; node = node->next) {
    const std::uint32_t* end = node->faces + std::min(node->count, WavefrontOBJ::kOBJLinksPerNode);
    if (std::find(node->faces, end, face) != end) return true;
  }
  return false;
}

// Faces past the model's are no neighbours: they are neither in nor out.
inline bool IsOutside(const Mesh3DSelection& inside, std::uint32_t f) {
  return f < inside.size() && !inside[f];
}

// Calls visit(f) for every entry of a chain.
template <class Visit>
void ForEachEntry(const OBJLinks& entry, Visit&& visit) {
  for (const OBJLinks* node = &entry; node != nullptr; node = node->next) {
    const std::uint32_t count = std::min(node->count, WavefrontOBJ::kOBJLinksPerNode);
    for (std::uint32_t i = 0; i < count; ++i) visit(node->faces[i]);
  }
}

}  // namespace

std::int64_t Mesh3D_CountDirect(const OBJLinks& a, const OBJLinks& b, const Mesh3DSelection& inside) {
  std::int64_t found = 0;
  ForEachEntry(a, [&](std::uint32_t f) {
    if (IsOutside(inside, f) && Lists(b, f)) ++found;
  });
  return found;
}

void Mesh3DSharedEdges::Count(const WavefrontOBJ::OBJModel& model, const Mesh3DSelection& inside) {
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  counts_.assign(keys_.size(), 0);
  if (keys_.empty()) return;

  std::vector<std::uint32_t> vertices;
  vertices.reserve(2 * keys_.size());
  for (const std::uint64_t key : keys_) {
    vertices.push_back(static_cast<std::uint32_t>(key >> 32));
    vertices.push_back(static_cast<std::uint32_t>(key));
  }
  std::sort(vertices.begin(), vertices.end());
  vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());

  // Every entry of those vertices' links as (face, vertex): sorted, the
  // entries of one face lie together, each vertex as often as its links
  // list the face.
  const WavefrontOBJ::OBJLinkArray& links = *model.vertexFaceLinks;
  std::vector<std::uint64_t> entries;
  for (const std::uint32_t v : vertices) {
    ForEachEntry(links[v], [&](std::uint32_t f) { entries.push_back(Key(f, v)); });
  }
  std::sort(entries.begin(), entries.end());

  std::vector<std::uint32_t> linked, times;  // one face's vertices and their entries
  for (std::size_t at = 0; at < entries.size();) {
    const std::uint32_t f = static_cast<std::uint32_t>(entries[at] >> 32);
    std::size_t end = at;
    while (end < entries.size() && entries[end] >> 32 == f) ++end;
    if (IsOutside(inside, f)) {
      linked.clear();
      times.clear();
      for (std::size_t i = at; i < end; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(entries[i]);
        if (!linked.empty() && linked.back() == v) {
          ++times.back();
        } else {
          linked.push_back(v);
          times.push_back(1);
        }
      }
      // Edge (u, w) gets one for each entry of f in u's links when w's
      // links list f at all; a face holds few corners, so few pairs.
      for (std::size_t i = 0; i < linked.size(); ++i) {
        for (const std::uint32_t w : linked) {
          const std::size_t k = Find(Key(linked[i], w));
          if (k != keys_.size()) counts_[k] += times[i];
        }
      }
    }
    at = end;
  }
}

std::size_t Mesh3DSharedEdges::Find(std::uint64_t key) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  return it != keys_.end() && *it == key ? static_cast<std::size_t>(it - keys_.begin()) : keys_.size();
}

std::int64_t Mesh3DSharedEdges::CountOf(std::uint32_t a, std::uint32_t b) const {
  const std::size_t k = Find(Key(a, b));
  return k == keys_.size() ? 0 : counts_[k];
}
