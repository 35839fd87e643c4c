// The model writer in its plain form: each line built as a string with the
// standard conversions, faces visited by index. The reference the
// differential tests hold the library's writer to. Entry points take the
// model as an argument instead of being members.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tests/obj/write/OracleWriter.h"
#include "obj/OBJModel.h"
#include "system/SysReplaceFile.h"

namespace objoracle {

using namespace WavefrontOBJ;

namespace {

constexpr std::string_view kCreatedBy = "# File Created by Vintrel for Kalvor";
constexpr std::string_view kMakerAddress = "# https://vintrel.example";

// ---- numbers ----

// The exponent of a "d.ddddde±XX" text, read within the text: to_chars
// writes no terminator, so nothing may scan past its end.
int ExponentOf(std::string_view form) {
  std::string_view digits = form.substr(form.find('e') + 1);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  int magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  return negative ? -magnitude : magnitude;
}

// A coordinate as the C library's "%#g" writes it in the "C" locale: six
// significant digits, trailing zeros kept, always a point. Built the way the
// C standard defines the form: X, the exponent of the "%.5e" text, selects
// that text when X < -4 or X >= 6, and "%.(5 - X)f" otherwise.
std::string CoordinateText(float value) {
  const double v = value;
  char text[400];
  const auto scientific =
      std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 5).ptr;
  if (!std::isfinite(v)) return std::string(text, scientific);  // "inf", "-nan", ...
  const std::string_view form(text, static_cast<std::size_t>(scientific - text));
  const int exponent = ExponentOf(form);
  if (exponent < -4 || exponent >= 6) return std::string(form);
  const auto fixed =
      std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 5 - exponent).ptr;
  std::string result(text, fixed);
  if (exponent == 5) result += '.';
  return result;
}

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
  std::string line(keyword);
  for (const float value : {v.x, v.y, v.z}) line += " " + CoordinateText(value);
  return PutText(out, line + " \n");
}

bool PutVectors(SysReplaceFile& out, std::string_view keyword, const OBJVectorArray* array,
                std::uint64_t first = 0, std::uint64_t count = UINT32_MAX) {
  if (array == nullptr) return true;
  const std::uint64_t end = std::min<std::uint64_t>(first + count, array->count);
  for (std::uint64_t i = first; i < end; ++i) {
    if (!PutCoordinateLine(out, keyword, (*array)[static_cast<std::uint32_t>(i)])) return false;
  }
  return true;
}

// The whole-model corner forms follow the face's flags; cut-out files carry
// renumbered vertex indices alone.
enum class Corners { kFromFlags, kVertexOnly };

bool PutFaceLine(SysReplaceFile& out, const OBJFace& face, Corners form, unsigned long first) {
  std::string line = "f";
  const std::uint32_t corners = std::min(face.vertexCount, kOBJMaxFaceVertices);
  for (std::uint32_t c = 0; c < corners; ++c) {
    line += ' ';
    if (form == Corners::kVertexOnly) {
      line += std::to_string(std::uint64_t{face.vertexIndex[c]} - first + 1);
      continue;
    }
    line += std::to_string(std::uint64_t{face.vertexIndex[c]} + 1);
    if (face.hasTexture) line += "/" + std::to_string(std::uint64_t{face.textureIndex[c]} + 1);
    else if (face.hasNormal) line += "/";
    if (face.hasNormal) line += "/" + std::to_string(std::uint64_t{face.normalIndex[c]} + 1);
  }
  return PutText(out, line + "\n");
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

// Every group's faces as a set, to ask whether a face belongs to a group.
using GroupMembers = std::unordered_map<std::string, std::unordered_set<std::uint32_t>>;

GroupMembers MembersOf(const OBJModel& model) {
  GroupMembers members;
  for (const auto& [name, list] : model.groups) {
    members[name].insert(list.faces.begin(), list.faces.end());
  }
  return members;
}

bool InGroup(const GroupMembers& members, const std::string& name, std::uint32_t face) {
  const auto entry = members.find(name);
  return entry != members.end() && entry->second.count(face) != 0;
}

// Faces in file order under "g" lines: a face stays under the current group
// while it belongs to it, otherwise it goes under its first group.
bool PutFacesInOrder(const OBJModel& model, SysReplaceFile& out) {
  std::string current = model.GetFaceGroupName(0);
  if (!PutKeywordLine(out, "g", current)) return false;
  const GroupMembers members = MembersOf(model);
  FaceRun run{model, out, Corners::kFromFlags, 0};
  for (std::uint32_t i = 0; i < FaceCount(model); ++i) {
    if (!InGroup(members, current, i)) {
      std::string name = model.GetFaceGroupName(i);
      if (name != current) {
        current = std::move(name);
        if (!PutKeywordLine(out, "g", current)) return false;
      }
    }
    if (!run.Put((*model.faces)[i])) return false;
  }
  return true;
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

bool Write(const OBJModel& model, const char* path, bool faceOrder, const char* materialLibrary) {
  try {
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    const bool written = PutText(out, HeaderText(model, materialLibrary, 0, 0)) &&
                         PutVectors(out, "v", model.vertices) &&
                         PutVectors(out, "vt", model.textureCoords) &&
                         PutVectors(out, "vn", model.normals) &&
                         (faceOrder ? PutFacesInOrder(model, out) : PutFacesByGroups(model, out));
    return written && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WriteGroup(const OBJModel& model, const char* path, std::uint32_t group,
                const char* materialLibrary) {
  unsigned long first = 0;
  const unsigned long count = model.GetGroupVertexRange(group, first);
  if (count == 0) return false;
  const std::string& name = model.groupNames[group];
  const auto entry = model.groups.find(name);
  if (entry == model.groups.end()) return false;
  const OBJElementList& list = entry->second;
  try {
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    if (!PutText(out, HeaderText(model, materialLibrary, count, list.size())) ||
        !PutVectors(out, "v", model.vertices, first, count) || !PutKeywordLine(out, "g", name)) {
      return false;
    }
    FaceRun run{model, out, Corners::kVertexOnly, first};
    for (const std::uint32_t f : list.faces) {
      if (f < FaceCount(model) && !run.Put((*model.faces)[f])) return false;
    }
    return Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WriteSmoothingGroup(const OBJModel& model, const char* path, std::uint32_t smoothingGroup,
                         const char* materialLibrary) {
  unsigned long first = 0;
  const unsigned long count = model.GetSmoothingGroupVertexRange(smoothingGroup, first);
  const std::uint32_t faceCount = model.GetSmoothingGroupFaceCount(smoothingGroup);
  if (count == 0 || faceCount == 0) return false;
  try {
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    if (!PutText(out, HeaderText(model, materialLibrary, count, faceCount)) ||
        !PutVectors(out, "v", model.vertices, first, count) ||
        !PutKeywordLine(out, "g", std::to_string(smoothingGroup))) {
      return false;
    }
    FaceRun run{model, out, Corners::kVertexOnly, first};
    for (std::uint32_t i = 0; i < FaceCount(model); ++i) {
      const OBJFace& face = (*model.faces)[i];
      if (face.smoothingGroup == smoothingGroup && !run.Put(face)) return false;
    }
    return Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace objoracle
