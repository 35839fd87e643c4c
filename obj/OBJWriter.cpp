// Writing a model, one group or one smoothing group as OBJ text.
//
// Every line is formatted straight into the output buffer of a safe file
// replacement: the target is renamed into place only after the whole text was
// written and closed without error, so a failed write never leaves a partial
// file where the user's file was.
//
// Coordinates have 6 significant digits with the decimal point always written
// and trailing zeros kept (the classic "%#g" form; see OBJNumberText.h).
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/OBJNumberText.h"
#include "system/SysReplaceFile.h"

namespace WavefrontOBJ {

namespace {

constexpr std::string_view kCreatedBy = "# File Created by Vintrel for Kalvor";
constexpr std::string_view kMakerAddress = "# https://vintrel.example";

constexpr std::size_t kCoordinateLineRoom = 3 + 3 * (kCoordinateRoom + 1) + 2;
// "f", then per corner a space and up to three 10-digit indices with separators.
constexpr std::size_t kFaceLineRoom = 2 + kOBJMaxFaceVertices * (1 + 3 * 10 + 2) + 1;
static_assert(kFaceLineRoom <= kSysReplaceMaxRoom);

// ---- lines ----

bool PutText(SysReplaceFile& out, std::string_view text) {
  return Sys_ReplaceWrite(out, text.data(), text.size());
}

bool PutLine(SysReplaceFile& out, std::string_view text) {
  return PutText(out, text) && PutText(out, "\n");
}

bool PutKeywordLine(SysReplaceFile& out, std::string_view keyword, std::string_view text) {
  return PutText(out, keyword) && PutText(out, " ") && PutLine(out, text);
}

// "v x y z " and its kin: the trailing space is part of the form.
bool PutCoordinateLine(SysReplaceFile& out, std::string_view keyword, const OBJVector& v) {
  char* const start = Sys_ReplaceRoom(out, kCoordinateLineRoom);
  if (start == nullptr) return false;
  char* p = start;
  for (const char c : keyword) *p++ = c;  // "v", "vt" or "vn": no call for two bytes
  for (const float value : {v.x, v.y, v.z}) {
    *p++ = ' ';
    p = PutCoordinate(p, value);
  }
  *p++ = ' ';
  *p++ = '\n';
  Sys_ReplaceAdvance(out, static_cast<std::size_t>(p - start));
  return true;
}

// Calls put(index, element) for the elements first .. first + count - 1 of a
// block array, walking its blocks directly; stops at the first false. The
// writers visit every element once, so this spares them an indexed lookup
// (a division and a range check) per element.
template <typename Array, typename Put>
bool ForEachElement(const Array& array, std::uint64_t first, std::uint64_t count, Put&& put) {
  const std::uint64_t end = std::min<std::uint64_t>(first + count, array.count);
  if (array.blockSize == 0) return true;
  for (std::uint64_t i = first; i < end;) {
    const auto* block = array.blocks[static_cast<std::size_t>(i / array.blockSize)];
    const std::uint64_t slot = i % array.blockSize;
    const std::uint64_t stop = std::min<std::uint64_t>(end, i - slot + array.blockSize);
    for (std::uint64_t k = slot; i < stop; ++i, ++k) {
      if (!put(static_cast<std::uint32_t>(i), block[k])) return false;
    }
  }
  return true;
}

bool PutVectors(SysReplaceFile& out, std::string_view keyword, const OBJVectorArray* array,
                std::uint64_t first = 0, std::uint64_t count = UINT32_MAX) {
  if (array == nullptr) return true;
  return ForEachElement(*array, first, count, [&](std::uint32_t, const OBJVector& v) {
    return PutCoordinateLine(out, keyword, v);
  });
}

// The whole-model corner forms follow the face's flags; cut-out files carry
// renumbered vertex indices alone.
enum class Corners { kFromFlags, kVertexOnly };

bool PutFaceLine(SysReplaceFile& out, const OBJFace& face, Corners form, unsigned long first) {
  char* const start = Sys_ReplaceRoom(out, kFaceLineRoom);
  if (start == nullptr) return false;
  char* p = start;
  *p++ = 'f';
  const std::uint32_t corners = face.vertexCount < kOBJMaxFaceVertices ? face.vertexCount
                                                                       : kOBJMaxFaceVertices;
  for (std::uint32_t c = 0; c < corners; ++c) {
    *p++ = ' ';
    if (form == Corners::kVertexOnly) {
      p = PutIndex(p, std::uint64_t{face.vertexIndex[c]} - first + 1);
      continue;
    }
    p = PutIndex(p, std::uint64_t{face.vertexIndex[c]} + 1);
    if (face.hasTexture) {
      *p++ = '/';
      p = PutIndex(p, std::uint64_t{face.textureIndex[c]} + 1);
    } else if (face.hasNormal) {
      *p++ = '/';
    }
    if (face.hasNormal) {
      *p++ = '/';
      p = PutIndex(p, std::uint64_t{face.normalIndex[c]} + 1);
    }
  }
  *p++ = '\n';
  Sys_ReplaceAdvance(out, static_cast<std::size_t>(p - start));
  return true;
}

// One run of face lines with its "usemtl" switches. A face without a material
// after one with a material gets a bare "usemtl", which our reader takes as
// "no material" in either mode, so the faces read back with material -1.
struct FaceRun {
  const OBJModel& model;
  SysReplaceFile& out;
  Corners form;
  unsigned long first;
  std::int32_t previousMaterial = -1;

  bool Put(const OBJFace& face) {
    if (face.materialIndex != previousMaterial) {
      previousMaterial = face.materialIndex;
      const bool named = face.materialIndex >= 0 &&
                         static_cast<std::size_t>(face.materialIndex) < model.materials.size();
      const bool switched =
          named ? PutKeywordLine(out, "usemtl",
                                 model.materials[static_cast<std::size_t>(face.materialIndex)].name)
                : PutLine(out, "usemtl");
      if (!switched) return false;
    }
    return PutFaceLine(out, face, form, first);
  }
};

std::string HeaderText(const OBJModel& model, const char* materialLibrary,
                       unsigned long vertexCount, unsigned long faceCount) {
  if (vertexCount == 0 && model.vertices != nullptr) vertexCount = model.vertices->count;
  if (faceCount == 0 && model.faces != nullptr) faceCount = model.faces->count;
  std::string text;
  text.append(kCreatedBy).append("\n").append(kMakerAddress).append("\n");
  text.append("#Vertex Count ").append(std::to_string(vertexCount)).append("\n");
  text.append("#Face Count ").append(std::to_string(faceCount)).append("\n");
  text.append("#Material Count ").append(std::to_string(model.materials.size())).append("\n");
  if (materialLibrary != nullptr && *materialLibrary != '\0') {
    text.append("mtllib ").append(materialLibrary).append("\n");
  }
  return text;
}

std::uint32_t FaceCount(const OBJModel& model) {
  return model.faces == nullptr ? 0 : model.faces->count;
}

// Whether faces visited in ascending order belong to one group. The reader
// fills group lists in ascending order, so a cursor walking the list answers
// in constant time where a search per face would cost a model of millions of
// faces more than all its formatting; other lists are searched.
class GroupCursor {
 public:
  explicit GroupCursor(const OBJModel& model) : model_(model) {}

  void Start(const std::string& name, std::uint32_t face) {
    const auto entry = model_.groups.find(name);
    list_ = entry == model_.groups.end() ? nullptr : &entry->second;
    if (list_ == nullptr) return;
    auto known = ascending_.find(list_);
    if (known == ascending_.end()) {
      known = ascending_.emplace(list_, std::is_sorted(list_->faces.begin(), list_->faces.end())).first;
    }
    walk_ = known->second;
    if (walk_) at_ = std::lower_bound(list_->faces.begin(), list_->faces.end(), face) - list_->faces.begin();
  }

  bool Holds(std::uint32_t face) {
    if (list_ == nullptr) return false;
    if (!walk_) return list_->contains(face);
    const std::vector<std::uint32_t>& faces = list_->faces;
    while (at_ < faces.size() && faces[at_] < face) ++at_;
    return at_ < faces.size() && faces[at_] == face;
  }

 private:
  const OBJModel& model_;
  const OBJElementList* list_ = nullptr;
  bool walk_ = false;
  std::size_t at_ = 0;
  std::unordered_map<const OBJElementList*, bool> ascending_;
};

// Faces in file order under "g" lines: a face stays under the current group
// while it belongs to it, otherwise it goes under its first group.
bool PutFacesInOrder(const OBJModel& model, SysReplaceFile& out) {
  std::string current = model.GetFaceGroupName(0);
  if (!PutKeywordLine(out, "g", current)) return false;
  GroupCursor cursor(model);
  cursor.Start(current, 0);
  FaceRun run{model, out, Corners::kFromFlags, 0};
  if (model.faces == nullptr) return true;
  return ForEachElement(*model.faces, 0, UINT32_MAX, [&](std::uint32_t i, const OBJFace& face) {
    if (!cursor.Holds(i)) {
      std::string name = model.GetFaceGroupName(i);
      if (name != current) {
        current = std::move(name);
        cursor.Start(current, i);
        if (!PutKeywordLine(out, "g", current)) return false;
      }
    }
    return run.Put(face);
  });
}

// Group after group; a face in several groups appears once in each.
bool PutFacesByGroups(const OBJModel& model, SysReplaceFile& out) {
  for (const std::string& name : model.groupNames) {
    if (!PutKeywordLine(out, "g", name)) return false;
    const auto entry = model.groups.find(name);
    if (entry == model.groups.end()) continue;
    FaceRun run{model, out, Corners::kFromFlags, 0};
    for (const std::uint32_t f : entry->second.faces) {
      if (f < FaceCount(model) && !run.Put((*model.faces)[f])) return false;
    }
  }
  return true;
}

}  // namespace

void OBJModel::WriteHeader(std::ostream& out, const char* materialLibrary,
                           unsigned long vertexCount, unsigned long faceCount) const {
  out << HeaderText(*this, materialLibrary, vertexCount, faceCount);
}

bool OBJModel::write(const char* path, bool faceOrder, const char* materialLibrary) const {
  try {
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    const bool written = PutText(out, HeaderText(*this, materialLibrary, 0, 0)) &&
                         PutVectors(out, "v", vertices) && PutVectors(out, "vt", textureCoords) &&
                         PutVectors(out, "vn", normals) &&
                         (faceOrder ? PutFacesInOrder(*this, out) : PutFacesByGroups(*this, out));
    return written && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool OBJModel::WriteGroup(const char* path, std::uint32_t group,
                          const char* materialLibrary) const {
  unsigned long first = 0;
  const unsigned long count = GetGroupVertexRange(group, first);
  if (count == 0) return false;
  const std::string& name = groupNames[group];
  const auto entry = groups.find(name);
  if (entry == groups.end()) return false;
  const OBJElementList& list = entry->second;
  try {
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    if (!PutText(out, HeaderText(*this, materialLibrary, count, list.size())) ||
        !PutVectors(out, "v", vertices, first, count) ||
        !PutKeywordLine(out, "g", name)) {
      return false;
    }
    FaceRun run{*this, out, Corners::kVertexOnly, first};
    for (const std::uint32_t f : list.faces) {
      if (f < FaceCount(*this) && !run.Put((*faces)[f])) return false;
    }
    return Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool OBJModel::WriteSmoothingGroup(const char* path, std::uint32_t smoothingGroup,
                                   const char* materialLibrary) const {
  unsigned long first = 0;
  const unsigned long count = GetSmoothingGroupVertexRange(smoothingGroup, first);
  const std::uint32_t faceCount = GetSmoothingGroupFaceCount(smoothingGroup);
  if (count == 0 || faceCount == 0) return false;
  try {
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    if (!PutText(out, HeaderText(*this, materialLibrary, count, faceCount)) ||
        !PutVectors(out, "v", vertices, first, count) ||
        !PutKeywordLine(out, "g", std::to_string(smoothingGroup))) {
      return false;
    }
    FaceRun run{*this, out, Corners::kVertexOnly, first};
    const bool written = ForEachElement(*faces, 0, UINT32_MAX, [&](std::uint32_t, const OBJFace& face) {
      return face.smoothingGroup != smoothingGroup || run.Put(face);
    });
    return written && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

OBJModel* OBJModel::ExtractGroup(std::uint32_t group) const {
  unsigned long first = 0;
  const unsigned long count = GetGroupVertexRange(group, first);
  if (count == 0) return nullptr;
  const std::string& name = groupNames[group];
  const auto entry = groups.find(name);
  if (entry == groups.end()) return nullptr;
  try {
    auto extracted = std::make_unique<OBJModel>(count <= 64000);
    for (unsigned long v = first; v < first + count; ++v) {
      if (!extracted->vertices->push_back((*vertices)[static_cast<std::uint32_t>(v)])) return nullptr;
    }
    std::uint32_t n = 0;
    for (const std::uint32_t f : entry->second.faces) {
      if (f >= FaceCount(*this)) continue;
      OBJFace face((*faces)[f]);
      for (std::uint32_t c = 0; c < face.vertexCount && c < kOBJMaxFaceVertices; ++c) {
        face.vertexIndex[c] -= static_cast<std::uint32_t>(first);
        // Texture coordinates and normals stay behind; their indices would
        // point into arrays the new model does not have.
        face.textureIndex[c] = 0;
        face.normalIndex[c] = 0;
      }
      face.hasTexture = false;
      face.hasNormal = false;
      // The new model has no materials for an index to refer to.
      face.materialIndex = -1;
      if (!extracted->addFace(face) || extracted->faces->count != n + 1) return nullptr;
      extracted->addFaceToGroup(name, n);
      ++n;
    }
    return extracted.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace WavefrontOBJ
