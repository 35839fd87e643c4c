// Counting the outside neighbours of crease edges whose vertices are shared
// by many faces.
//
// An edge from vertex a to vertex b has as neighbours the faces listed in the
// links of both a and b. Scanning one list for every entry of the other costs
// the product of the two valences, and does so again for every face at the
// edge: a fan of n triangles around one vertex, or n copies of one triangle,
// then costs n squared. These edges are counted together instead: every face
// in the links of their vertices is visited once, and each pair of its linked
// vertices that is such an edge gets the face's entries.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/OBJBasic.h"

namespace WavefrontOBJ {
class OBJModel;
}

// Entries a vertex's links may hold for its edges to be counted directly:
// four link nodes, more than any vertex of a usual mesh has.
inline constexpr std::uint32_t kMesh3DDirectLinkNodes = 4;

// True when the chain holds at most kMesh3DDirectLinkNodes nodes.
bool Mesh3D_FewLinks(const WavefrontOBJ::OBJLinks& entry);

// Which faces belong to the selection being creased, one flag per face of
// the model; every other face is outside.
using Mesh3DSelection = std::vector<bool>;

// The faces f of a's links, once per entry, outside the selection, that b's
// links list too: the plain count of one edge.
std::int64_t Mesh3D_CountDirect(const WavefrontOBJ::OBJLinks& a, const WavefrontOBJ::OBJLinks& b,
                                const Mesh3DSelection& inside);

// The edges counted together, each as the ordered pair (a, b).
class Mesh3DSharedEdges {
 public:
  // Notes the edge from a to b; both below the links' count. Throws
  // std::bad_alloc when memory runs out.
  void Note(std::uint32_t a, std::uint32_t b) { keys_.push_back(Key(a, b)); }
  bool empty() const { return keys_.empty(); }

  // Counts every noted edge as Mesh3D_CountDirect would. Throws std::bad_alloc.
  void Count(const WavefrontOBJ::OBJModel& model, const Mesh3DSelection& inside);
  // The count of a noted edge, after Count.
  std::int64_t CountOf(std::uint32_t a, std::uint32_t b) const;

 private:
  static std::uint64_t Key(std::uint32_t a, std::uint32_t b) { return std::uint64_t{a} << 32 | b; }
  std::size_t Find(std::uint64_t key) const;

  std::vector<std::uint64_t> keys_;   // sorted and unique after Count
  std::vector<std::int64_t> counts_;  // parallel to keys_
};
