// The model writer in its plain form: each line built as a string with the
// standard conversions, faces visited by index. The reference the
// differential tests hold the library's writer to. Entry points take the
// model as an argument instead of being members.
#include "tests/obj/write/OracleWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
  const auto scientific = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 5).ptr;
  if (!std::isfinite(v)) return std::string(text, scientific);  // "inf", "-nan", ...
  const std::string_view form(text, static_cast<std::size_t>(scientific - text));
  const int exponent = ExponentOf(form);
  if (exponent < -4 || exponent >= 6) return std::string(form);
  const auto fixed = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 5 - exponent).ptr;
  std::string result(text, fixed);
  if (exponent == 5) result += '.';
  return result;
}

// ---- lines ----

bool PutText(SysReplaceFile& out, std::string_view text) {
  return Sys_ReplaceWrite(out, text.data(), text.size());
}

bool PutLine(SysReplaceFile& out, std::string_view text) { return PutText(out, text) && PutText(out, "\n"); }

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
    if (face.hasTexture)
      line += "/" + std::to_string(std::uint64_t{face.textureIndex[c]} + 1);
    else if (face.hasNormal)
      line += "/";
    if (face.hasNormal) line += "/" + std::to_string(std::uint64_t{face.normalIndex[c]} + 1);
  }
  return PutText(out, line + "\n");
}

// The "usemtl" line due before a face whose material is `material` while
// `inForce` is the one last written (-1 before any): none when they agree,
// the material's name when it is one of the model's, a bare keyword, which
// reads back as no material, otherwise.
std::string MaterialSwitch(const OBJModel& model, std::int32_t& inForce, std::int32_t material) {
  if (material == inForce) return "";
  inForce = material;
  const bool known = material >= 0 && material < static_cast<std::int64_t>(model.materials.size());
  return known ? "usemtl " + model.materials.at(static_cast<std::size_t>(material)).name + "\n" : "usemtl\n";
}

// One run of face lines: each face after the material switch it needs.
struct FaceRun {
  const OBJModel& model;
  SysReplaceFile& out;
  Corners form;
  unsigned long first;
  std::int32_t material = -1;

  bool Put(const OBJFace& face) {
    return PutText(out, MaterialSwitch(model, material, face.materialIndex)) &&
           PutFaceLine(out, face, form, first);
  }
};

// The five comment lines and the optional "mtllib" line every file starts
// with; a count of 0 stands for the whole model's.
std::string HeaderText(const OBJModel& model, const char* materialLibrary, unsigned long vertexCount,
                       unsigned long faceCount) {
  const unsigned long vertices =
      vertexCount != 0 ? vertexCount : (model.vertices ? model.vertices->count : 0);
  const unsigned long faces = faceCount != 0 ? faceCount : (model.faces ? model.faces->count : 0);
  std::ostringstream text;
  text << kCreatedBy << '\n'
       << kMakerAddress << '\n'
       << "#Vertex Count " << vertices << '\n'
       << "#Face Count " << faces << '\n'
       << "#Material Count " << model.materials.size() << '\n';
  if (materialLibrary != nullptr && materialLibrary[0] != '\0') {
    text << "mtllib " << materialLibrary << '\n';
  }
  return text.str();
}

std::uint32_t FaceCount(const OBJModel& model) { return model.faces == nullptr ? 0 : model.faces->count; }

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
                         PutVectors(out, "v", model.vertices) && PutVectors(out, "vt", model.textureCoords) &&
                         PutVectors(out, "vn", model.normals) &&
                         (faceOrder ? PutFacesInOrder(model, out) : PutFacesByGroups(model, out));
    return written && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WriteGroup(const OBJModel& model, const char* path, std::uint32_t group, const char* materialLibrary) {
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
