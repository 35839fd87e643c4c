#include "plugin/Mesh3DUtils.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <vector>

#include "obj/OBJModel.h"
#include "plugin/Mesh3DCreaseCounts.h"
#include "system/SysHooks.h"

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;

bool AMem::IsAvailable() const { return offlineCount == 0 && (flags & kAMemCompressedOrOffline) == 0; }

namespace {

constexpr std::int32_t kFailed = -1;
constexpr std::size_t kVertexElementSize = 8;
constexpr std::int32_t kFaceElementSize = 4;
constexpr std::size_t kFaceStride = 4;

// The first element of a host array, or null when the array, its block or the
// block's data is missing.
std::uint8_t* ElementData(const HostArray* array) {
  if (array == nullptr || array->memory == nullptr) return nullptr;
  return static_cast<std::uint8_t*>(array->memory->data);
}

// ---- mask ----------------------------------------------------------------

// The host's vertex elements, as the mask routines write them.
struct VertexTarget {
  std::uint8_t* data = nullptr;
  std::uint32_t count = 0;
};

bool FindVertexTarget(AMash3D* mesh, VertexTarget& target) {
  if (mesh == nullptr) return false;
  target.data = ElementData(mesh->vertexAttribs);
  if (target.data == nullptr) return false;
  // The mask byte is addressed with the 8-byte stride; elements of any other
  // size would put it in the wrong vertex or past the end of the block.
  if (mesh->vertexAttribs->elementSize != static_cast<std::int32_t>(kVertexElementSize)) return false;
  const std::int32_t count = mesh->vertexAttribs->count;
  target.count = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  return true;
}

// Writes the mask value for every corner of one face; returns the corners written.
std::int32_t MaskFace(const VertexTarget& target, const OBJFace& face, std::uint8_t value) {
  std::int32_t written = 0;
  for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
    const std::uint32_t v = face.vertexIndex[c];
    if (v >= target.count) continue;  // the host has fewer vertices than the model
    target.data[v * kVertexElementSize + kVertexMaskByte] = value;
    ++written;
  }
  return written;
}

// ---- crease --------------------------------------------------------------

// The host's face elements, as the crease routines mark them.
struct FaceTarget {
  std::uint8_t* data = nullptr;
};

// The checks shared by both crease routines, in their order: the array, its
// block and element size, then its data, its count against the model's faces,
// and the model's vertex-to-face links.
bool FindFaceTarget(AMash3DDXF* mesh, OBJModel& model, FaceTarget& target) {
  const HostArray* array = mesh->faceAttribs;
  if (array == nullptr || array->memory == nullptr) return false;
  if (array->elementSize != kFaceElementSize) return false;
  target.data = ElementData(array);
  if (target.data == nullptr) return false;
  if (array->count < 0 || static_cast<std::uint32_t>(array->count) != model.faces->count) {
    return false;
  }
  return model.LinkVertsToFaces();
}

// The links of vertex v; null for a vertex the links do not reach, which
// has no faces to share an edge with.
const WavefrontOBJ::OBJLinks* LinksOf(const OBJModel& model, std::uint32_t v) {
  const WavefrontOBJ::OBJLinkArray& links = *model.vertexFaceLinks;
  return v < links.count ? &links[v] : nullptr;
}

// Calls edge(k, a, b) for every edge k of face c, from corner k (vertex a)
// to the next corner (vertex b), when both vertices have links.
template <class Edge>
void ForEachEdge(const OBJModel& model, std::uint32_t c, Edge&& edge) {
  const OBJFace& face = (*model.faces)[c];
  // A point or a segment has no border to crease.
  if (face.vertexCount < 3) return;
  const std::uint32_t corners = std::min(face.vertexCount, WavefrontOBJ::kOBJMaxFaceVertices);
  for (std::uint32_t k = 0; k < corners; ++k) {
    const std::uint32_t a = face.vertexIndex[k];
    const std::uint32_t b = face.vertexIndex[(k + 1) % corners];
    const WavefrontOBJ::OBJLinks* linksA = LinksOf(model, a);
    const WavefrontOBJ::OBJLinks* linksB = LinksOf(model, b);
    if (linksA != nullptr && linksB != nullptr) edge(k, a, b, *linksA, *linksB);
  }
}

bool CountsDirectly(const WavefrontOBJ::OBJLinks& a, const WavefrontOBJ::OBJLinks& b) {
  return Mesh3D_FewLinks(a) && Mesh3D_FewLinks(b);
}

// Marks the edges of the selected faces that they share with faces outside
// the selection; forEachSelected(visit) calls visit(c) for every selected face
// c in order. Returns the (edge, outside neighbour) pairs found.
//
// Edges at plain vertices are counted as the faces are visited; those at
// vertices of many faces are noted and counted afterwards, all together. The
// marks are kept aside and made last, so that running out of memory leaves
// the host untouched.
template <class ForEachSelected>
std::int32_t CreaseSelection(const OBJModel& model, const FaceTarget& target, const Mesh3DSelection& inside,
                             ForEachSelected&& forEachSelected) {
  struct Noted {
    std::size_t visit;  // position among the visited faces
    std::uint32_t k, a, b;
  };
  std::vector<std::uint32_t> visited;
  std::vector<std::uint8_t> marks;  // per visit: the bits found
  std::vector<Noted> noted;
  Mesh3DSharedEdges shared;
  std::int64_t found = 0;
  // The byte has bits for edges 0 to 3 only; a crease beyond them is counted.
  const auto bits = [](std::uint32_t k) { return k < 4 ? static_cast<std::uint8_t>(3u << (2 * k)) : 0; };
  forEachSelected([&](std::uint32_t c) {
    const std::size_t visit = visited.size();
    visited.push_back(c);
    std::uint8_t mark = 0;
    ForEachEdge(model, c,
                [&](std::uint32_t k, std::uint32_t a, std::uint32_t b, const WavefrontOBJ::OBJLinks& linksA,
                    const WavefrontOBJ::OBJLinks& linksB) {
                  if (!CountsDirectly(linksA, linksB)) {
                    noted.push_back(Noted{visit, k, a, b});
                    shared.Note(a, b);
                    return;
                  }
                  const std::int64_t pairs = Mesh3D_CountDirect(linksA, linksB, inside);
                  if (pairs == 0) return;
                  mark |= bits(k);
                  found += pairs;
                });
    marks.push_back(mark);
  });
  if (!shared.empty()) shared.Count(model, inside);
  for (const Noted& edge : noted) {
    const std::int64_t pairs = shared.CountOf(edge.a, edge.b);
    if (pairs == 0) continue;
    marks[edge.visit] |= bits(edge.k);
    found += pairs;
  }
  for (std::size_t i = 0; i < visited.size(); ++i) {
    target.data[std::size_t{visited[i]} * kFaceStride + kFaceCreaseByte] |= marks[i];
  }
  // Copies of one face, each outside the others, give more pairs than the
  // result can hold; it stays at the largest count instead of wrapping.
  return found > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(found);
}

// Faces of a selection read ahead of the one being creased: each face is a
// kilobyte record of its own, usually on a page of its own.
constexpr std::size_t kFacesAhead = 8;

void PrefetchFace(const OBJModel& model, const std::vector<std::uint32_t>& selected, std::size_t i) {
  if (i < selected.size() && selected[i] < model.faces->count) {
    __builtin_prefetch(&(*model.faces)[selected[i]]);
  }
}

// The faces of a group as a membership table over all faces, so that testing
// a neighbour costs the same for any group size.
Mesh3DSelection GroupMembership(const OBJModel& model, const WavefrontOBJ::OBJElementList& list) {
  Mesh3DSelection member(model.faces->count, false);
  for (const std::uint32_t f : list.faces) {
    if (f < member.size()) member[f] = true;
  }
  return member;
}

// The group's face list, or null when groupIndex names no group.
const WavefrontOBJ::OBJElementList* GroupFaces(const OBJModel& model, std::uint32_t groupIndex) {
  if (groupIndex >= model.groupNames.size()) return nullptr;
  const auto it = model.groups.find(model.groupNames[groupIndex]);
  return it == model.groups.end() ? nullptr : &it->second;
}

// The smoothing-group number at a position of the model's table.
bool SmoothingNumber(const OBJModel& model, std::uint32_t index, std::uint32_t& number) {
  if (index >= model.smoothingGroupCount) return false;
  number = model.smoothingGroups[index];
  return true;
}

}  // namespace

bool Mesh3D_IsLoaded(AMash3DDXF* mesh) {
  // No mesh has nothing in memory to work on either.
  if (mesh == nullptr) return false;
  static constexpr const char* kSubdiv =
      "Subdiv data is currently compressed or offline. Please reload and try again";
  static constexpr const char* kAttributes =
      "Mesh attributes-data is currently compressed or offline. Please reload and try again";
  static constexpr const char* kPoints =
      "Mesh point-data is currently compressed or offline. Please reload and try again";
  const struct {
    const HostArray* array;
    const char* message;
  } checks[] = {
      {mesh->subdivData, kSubdiv}, {mesh->vertexAttribs, kAttributes}, {mesh->attribDataB, kAttributes},
      {mesh->pointDataA, kPoints}, {mesh->pointDataB, kPoints},
  };
  for (const auto& check : checks) {
    if (check.array == nullptr) continue;
    // A present array without a block record has nothing in memory to work on.
    if (check.array->memory == nullptr || !check.array->memory->IsAvailable()) {
      Sys_SystemMsgOk(check.message, "");
      return false;
    }
  }
  return true;
}

std::uint32_t Mesh3D_GetVertexAttribCount(AMash3D* mesh) {
  if (mesh == nullptr || mesh->vertexAttribs == nullptr) return 0;
  const std::int32_t count = mesh->vertexAttribs->count;
  return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

std::int32_t Mesh3D_ClearAllCreasing(AMash3DDXF* mesh) {
  if (mesh == nullptr) return kFailed;
  const HostArray* array = mesh->faceAttribs;
  if (array == nullptr || array->memory == nullptr) return kFailed;
  if (array->elementSize != kFaceElementSize) return kFailed;
  std::uint8_t* data = ElementData(array);
  // A negative count would read as a failure status; the record is broken.
  if (data == nullptr || array->count < 0) return kFailed;
  for (std::int32_t f = 0; f < array->count; ++f) {
    data[static_cast<std::size_t>(f) * kFaceStride + kFaceCreaseByte] = 0;
  }
  return array->count;
}

std::int32_t Mesh3D_MaskGroupFromOBJ(AMash3D* mesh, OBJModel* model, std::uint32_t groupIndex,
                                     std::uint8_t value) {
  if (model == nullptr) return kFailed;
  const WavefrontOBJ::OBJElementList* list = GroupFaces(*model, groupIndex);
  if (list == nullptr) return kFailed;
  VertexTarget target;
  if (!FindVertexTarget(mesh, target)) return kFailed;
  const std::uint32_t faceCount = model->faces->count;
  std::int32_t written = 0;
  for (const std::uint32_t f : list->faces) {
    if (f < faceCount) written += MaskFace(target, (*model->faces)[f], value);
  }
  return written;
}

std::int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, OBJModel* model,
                                              std::uint32_t smoothingGroupIndex, std::uint8_t value) {
  std::uint32_t number = 0;
  if (model == nullptr || !SmoothingNumber(*model, smoothingGroupIndex, number)) return kFailed;
  VertexTarget target;
  if (!FindVertexTarget(mesh, target)) return kFailed;
  const WavefrontOBJ::OBJFaceArray& faces = *model->faces;
  std::int32_t written = 0;
  for (std::uint32_t f = 0; f < faces.count; ++f) {
    const OBJFace& face = faces[f];
    if (face.smoothingGroup == number) written += MaskFace(target, face, value);
  }
  return written;
}

std::int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, OBJModel* model, std::uint32_t groupIndex) {
  if (model == nullptr || mesh == nullptr) return kFailed;
  const WavefrontOBJ::OBJElementList* list = GroupFaces(*model, groupIndex);
  if (list == nullptr) return kFailed;
  FaceTarget target;
  if (!FindFaceTarget(mesh, *model, target)) return kFailed;
  try {
    const Mesh3DSelection member = GroupMembership(*model, *list);
    const std::vector<std::uint32_t>& selected = list->faces;
    return CreaseSelection(*model, target, member, [&](auto&& visit) {
      for (std::size_t i = 0; i < selected.size(); ++i) {
        PrefetchFace(*model, selected, i + kFacesAhead);
        if (selected[i] < member.size()) visit(selected[i]);
      }
    });
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
}

std::int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, OBJModel* model,
                                                std::uint32_t smoothingGroupIndex) {
  std::uint32_t number = 0;
  if (model == nullptr || !SmoothingNumber(*model, smoothingGroupIndex, number)) return kFailed;
  if (mesh == nullptr) return kFailed;
  FaceTarget target;
  if (!FindFaceTarget(mesh, *model, target)) return kFailed;
  try {
    const WavefrontOBJ::OBJFaceArray& faces = *model->faces;
    Mesh3DSelection member(faces.count, false);
    for (std::uint32_t f = 0; f < faces.count; ++f) member[f] = faces[f].smoothingGroup == number;
    return CreaseSelection(*model, target, member, [&](auto&& visit) {
      for (std::uint32_t c = 0; c < faces.count; ++c) {
        if (member[c]) visit(c);
      }
    });
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
}
