// Writing a model, one group or one smoothing group as OBJ text.
//
// Every line is formatted straight into the output buffer of a safe file
// replacement: the target is renamed into place only after the whole text was
// written and closed without error, so a failed write never leaves a partial
// file where the user's file was.
//
// Every line fits the reader's line limit (OBJLineScanner.h): a longer one
// would read back as two lines, another model than the one written, so a
// model with such a line (a group or material name of some thousand bytes, a
// face of many corners with long indices) is refused as a failed write.
//
// Coordinates have 6 significant digits with the decimal point always written
// and trailing zeros kept (the classic "%#g" form; see OBJNumberText.h).
#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/read/OBJLineScanner.h"
#include "obj/write/OBJFaceGroupTable.h"
#include "obj/write/OBJNumberText.h"
#include "obj/write/OBJSliceWriter.h"
#include "system/SysReplaceFile.h"

namespace WavefrontOBJ {

namespace {

constexpr std::string_view kCreatedBy = "# File Created by Vintrel for Kalvor";
constexpr std::string_view kMakerAddress = "# https://vintrel.example";

constexpr std::size_t kCoordinateLineRoom = 3 + 3 * (kCoordinateRoom + 1) + 2;
// "f", then per corner a space and up to three 10-digit indices with separators.
constexpr std::size_t kFaceLineRoom = 2 + kOBJMaxFaceVertices * (1 + 3 * 10 + 2) + 1;
static_assert(kFaceLineRoom <= kSysReplaceMaxRoom);
static_assert(kOBJMaxLineLength + 1 <= kSysReplaceMaxRoom);

// ---- lines ----

// Lines go to a file's own buffer, or to a slice's buffer on a worker thread;
// the formatters below are written once for both.
inline char* Room(SysReplaceFile& out, std::size_t count) { return Sys_ReplaceRoom(out, count); }
inline void Advance(SysReplaceFile& out, std::size_t count) { Sys_ReplaceAdvance(out, count); }
inline bool PutText(SysReplaceFile& out, std::string_view text) {
  return Sys_ReplaceWrite(out, text.data(), text.size());
}

inline char* Room(OBJSliceText& text, std::size_t count) { return OBJ_SliceRoom(text, count); }
inline void Advance(OBJSliceText& text, std::size_t count) { text.used += count; }
inline bool PutText(OBJSliceText& text, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(OBJ_SliceRoom(text, bytes.size()), bytes.data(), bytes.size());
  text.used += bytes.size();
  return true;
}

// A line's bytes without its line feed.
constexpr bool FitsOneLine(std::size_t length) { return length <= kOBJMaxLineLength; }

// The write fails: a slice keeps going until its caller sees the mark.
inline bool Refuse(SysReplaceFile&) { return false; }
inline bool Refuse(OBJSliceText& text) {
  text.refused = true;
  return false;
}

template <typename Sink>
bool PutLine(Sink& out, std::string_view text) {
  return PutText(out, text) && PutText(out, "\n");
}

// In one piece of room: a model of many small groups has a "g" line a face.
template <typename Sink>
bool PutKeywordLine(Sink& out, std::string_view keyword, std::string_view text) {
  const std::size_t length = keyword.size() + 1 + text.size();
  if (!FitsOneLine(length)) return Refuse(out);
  char* const start = Room(out, length + 1);
  if (start == nullptr) return false;
  std::memcpy(start, keyword.data(), keyword.size());
  start[keyword.size()] = ' ';
  if (!text.empty()) std::memcpy(start + keyword.size() + 1, text.data(), text.size());
  start[length] = '\n';
  Advance(out, length + 1);
  return true;
}

// "v x y z " and its kin: the trailing space is part of the form.
template <typename Sink>
bool PutCoordinateLine(Sink& out, std::string_view keyword, const OBJVector& v) {
  char* const start = Room(out, kCoordinateLineRoom);
  if (start == nullptr) return false;
  char* p = start;
  for (const char c : keyword) *p++ = c;  // "v", "vt" or "vn": no call for two bytes
  for (const float value : {v.x, v.y, v.z}) {
    *p++ = ' ';
    p = PutCoordinate(p, value);
  }
  *p++ = ' ';
  *p++ = '\n';
  Advance(out, static_cast<std::size_t>(p - start));
  return true;
}

// A face record is over a kilobyte and the writers read four small pieces of
// it (the corner counts and vertex, texture and normal indices, and the flags
// and material), each in a cache line of its own; a stride that long defeats
// the hardware's own prefetching, so the writers ask for the lines of a face
// some faces ahead of the one they format.
// Far enough ahead to cover a memory access while formatting lines; the
// vertex-span pass does so little per face that it looks further ahead.
constexpr std::uint32_t kPrefetchAhead = 16;
constexpr std::uint32_t kSpanPrefetchAhead = 64;

// What a pass reads of a face: the corner count and vertex indices alone; those
// and the material; or every index and the flags as well.
enum class FaceParts { kCorners, kVertices, kAll };

inline void PrefetchFace(const OBJFace& face, FaceParts parts) {
  __builtin_prefetch(&face.vertexCount);
  __builtin_prefetch(&face.vertexIndex[3]);
  if (parts == FaceParts::kCorners) return;
  __builtin_prefetch(&face.materialIndex);
  if (parts == FaceParts::kVertices) return;
  __builtin_prefetch(&face.textureIndex[0]);
  __builtin_prefetch(&face.textureIndex[3]);
  __builtin_prefetch(&face.normalIndex[0]);
  __builtin_prefetch(&face.normalIndex[3]);
}

template <typename T>
inline void PrefetchAhead(const T* block, std::uint64_t k, std::uint64_t stop) {
  if constexpr (std::is_same_v<T, OBJFace>) {
    if (k + kPrefetchAhead < stop) PrefetchFace(block[k + kPrefetchAhead], FaceParts::kAll);
  }
}

// The face at position i of a list, for the walks over group lists; an index
// past the faces gives null, as the writers skip such entries.
inline const OBJFace* ListedFace(const OBJFaceArray& faces, const std::vector<std::uint32_t>& list,
                                 std::size_t i) {
  const std::uint32_t f = list[i];
  return f < faces.count ? &faces.blocks[f / faces.blockSize][f % faces.blockSize] : nullptr;
}

inline void PrefetchListed(const OBJFaceArray& faces, const std::vector<std::uint32_t>& list, std::size_t i,
                           FaceParts parts, std::size_t ahead = kPrefetchAhead) {
  if (i + ahead < list.size()) {
    if (const OBJFace* face = ListedFace(faces, list, i + ahead)) PrefetchFace(*face, parts);
  }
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
    const std::uint64_t blockStop = stop - (i - slot);
    for (std::uint64_t k = slot; i < stop; ++i, ++k) {
      PrefetchAhead(block, k, blockStop);
      if (!put(static_cast<std::uint32_t>(i), block[k])) return false;
    }
  }
  return true;
}

template <typename Sink>
bool PutVectors(Sink& out, std::string_view keyword, const OBJVectorArray* array, std::uint64_t first = 0,
                std::uint64_t count = UINT32_MAX) {
  if (array == nullptr) return true;
  return ForEachElement(*array, first, count, [&](std::uint32_t, const OBJVector& v) {
    return PutCoordinateLine(out, keyword, v);
  });
}

// The whole-model corner forms follow the face's flags; cut-out files carry
// renumbered vertex indices alone.
enum class Corners { kFromFlags, kVertexOnly };

template <typename Sink>
bool PutFaceLine(Sink& out, const OBJFace& face, Corners form, unsigned long first) {
  char* const start = Room(out, kFaceLineRoom);
  if (start == nullptr) return false;
  char* p = start;
  *p++ = 'f';
  const std::uint32_t corners =
      face.vertexCount < kOBJMaxFaceVertices ? face.vertexCount : kOBJMaxFaceVertices;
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
  if (!FitsOneLine(static_cast<std::size_t>(p - start))) return Refuse(out);
  *p++ = '\n';
  Advance(out, static_cast<std::size_t>(p - start));
  return true;
}

// One run of face lines with its "usemtl" switches. A face without a material
// after one with a material gets a bare "usemtl", which our reader takes as
// "no material" in either mode, so the faces read back with material -1.
template <typename Sink>
struct FaceRun {
  const OBJModel& model;
  Sink& out;
  Corners form;
  unsigned long first;
  std::int32_t previousMaterial = -1;

  bool Put(const OBJFace& face) {
    if (face.materialIndex != previousMaterial) {
      previousMaterial = face.materialIndex;
      const bool named =
          face.materialIndex >= 0 && static_cast<std::size_t>(face.materialIndex) < model.materials.size();
      const bool switched =
          named ? PutKeywordLine(out, "usemtl",
                                 model.materials[static_cast<std::size_t>(face.materialIndex)].name)
                : PutLine(out, "usemtl");
      if (!switched) return false;
    }
    return PutFaceLine(out, face, form, first);
  }
};

// The faces at positions begin .. end - 1 of a group list; indices past the
// faces are skipped.
template <typename Sink>
bool PutListedFaces(const OBJModel& model, const std::vector<std::uint32_t>& list, FaceRun<Sink>& run,
                    std::size_t begin = 0, std::size_t end = SIZE_MAX) {
  if (model.faces == nullptr) return true;
  const OBJFaceArray& faces = *model.faces;
  const FaceParts parts = run.form == Corners::kVertexOnly ? FaceParts::kVertices : FaceParts::kAll;
  end = std::min(end, list.size());
  for (std::size_t i = begin; i < end; ++i) {
    PrefetchListed(faces, list, i, parts);
    const OBJFace* face = ListedFace(faces, list, i);
    if (face != nullptr && !run.Put(*face)) return false;
  }
  return true;
}

// The span of vertex indices a group's faces use, as GetGroupVertexRange
// finds it (count = largest - first + 1, or 0; first starts at the vertex
// count), walking the list with the faces fetched ahead.
unsigned long GroupVertexSpan(const OBJModel& model, const std::vector<std::uint32_t>& list,
                              unsigned long& first) {
  first = model.vertices == nullptr ? 0 : model.vertices->count;
  if (first == 0 || model.faces == nullptr) return 0;
  const OBJFaceArray& faces = *model.faces;
  // A pass bound by memory latency: parts of the list on several threads.
  unsigned long smallest[kOBJMostParts], largest[kOBJMostParts];
  const std::size_t parts =
      OBJ_ForEachPart(list.size(), list.size(), [&](std::size_t part, std::size_t begin, std::size_t end) {
        unsigned long low = first, high = 0;
        for (std::size_t i = begin; i < end; ++i) {
          PrefetchListed(faces, list, i, FaceParts::kCorners, kSpanPrefetchAhead);
          const OBJFace* face = ListedFace(faces, list, i);
          if (face == nullptr) continue;
          const std::uint32_t corners = std::min(face->vertexCount, kOBJMaxFaceVertices);
          for (std::uint32_t c = 0; c < corners; ++c) {
            const unsigned long v = face->vertexIndex[c];
            low = std::min(low, v);
            high = std::max(high, v);
          }
        }
        smallest[part] = low;
        largest[part] = high;
      });
  unsigned long high = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    first = std::min(first, smallest[p]);
    high = std::max(high, largest[p]);
  }
  return high > first ? high - first + 1 : 0;
}

// The "mtllib" line must fit like any other.
bool LibraryFits(const char* materialLibrary) {
  return materialLibrary == nullptr || FitsOneLine(7 + std::strlen(materialLibrary));
}

std::string HeaderText(const OBJModel& model, const char* materialLibrary, unsigned long vertexCount,
                       unsigned long faceCount) {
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

std::uint32_t FaceCount(const OBJModel& model) { return model.faces == nullptr ? 0 : model.faces->count; }

// ---- the whole model, in slices ----

// The group name of a face that no group holds.
const std::string kNoGroupName = "default";

// A "g" line of the file-order walk, before the face it names.
struct GroupSwitch {
  std::uint32_t face;
  const std::string* name;  // in the model's groupNames, or kNoGroupName
};

// One slice of a written text: vector lines [first, first + count) of one
// array; face lines [first, first + count) in file order; group after group,
// the listed faces from position first of group `group` up to, not including,
// position endPosition of group endGroup; or the faces at list positions
// [first, first + count) of one group, vertex indices only, renumbered from
// vertexBase, behind the group's "g" line when first is 0.
struct Slice {
  enum class Kind { kVectors, kFacesInOrder, kGroups, kGroupList };
  Kind kind = Kind::kVectors;
  std::string_view keyword;
  const OBJVectorArray* vectors = nullptr;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  std::size_t group = 0;
  std::size_t endGroup = 0;
  std::uint64_t endPosition = 0;
  const std::vector<std::uint32_t>* list = nullptr;
  const std::string* groupName = nullptr;
  unsigned long vertexBase = 0;
};

struct WholeModelPlan {
  std::vector<Slice> slices;
  std::size_t weight = 0;                    // elements in all slices
  std::string firstGroup;                    // face order: the "g" line before all faces
  std::vector<GroupSwitch> switches;         // face order: the later "g" lines, by face
  std::vector<const OBJElementList*> lists;  // by groups: the list of each group, or null
};

void PlanVectors(WholeModelPlan& plan, std::string_view keyword, const OBJVectorArray* array,
                 std::size_t perSlice, std::uint64_t begin = 0, std::uint64_t count = UINT32_MAX) {
  if (array == nullptr) return;
  const std::uint64_t end = std::min<std::uint64_t>(begin + count, array->count);
  for (std::uint64_t first = begin; first < end; first += perSlice) {
    Slice slice;
    slice.keyword = keyword;
    slice.vectors = array;
    slice.first = first;
    slice.count = std::min<std::uint64_t>(perSlice, end - first);
    plan.slices.push_back(slice);
  }
  plan.weight += end > begin ? end - begin : 0;
}

// One group's faces, behind its "g" line (a slice even for an empty list).
void PlanGroupList(WholeModelPlan& plan, const std::string& name, const std::vector<std::uint32_t>& list,
                   unsigned long vertexBase, std::size_t perSlice) {
  std::uint64_t first = 0;
  do {
    Slice slice;
    slice.kind = Slice::Kind::kGroupList;
    slice.first = first;
    slice.count = perSlice;
    slice.list = &list;
    slice.groupName = &name;
    slice.vertexBase = vertexBase;
    plan.slices.push_back(slice);
    first += perSlice;
  } while (first < list.size());
  plan.weight += list.size();
}

// Faces in file order under "g" lines: a face stays under the current group
// while it belongs to it, otherwise it goes under its first group. Which "g"
// lines go where depends on the group lists alone, so it is settled here,
// in order, and the slices only put the lines in.
void PlanFacesInOrder(const OBJModel& model, WholeModelPlan& plan, std::size_t perSlice) {
  const std::uint32_t faceCount = FaceCount(model);
  if (faceCount == 0) {
    // Even a model without faces may have a group that lists face 0.
    plan.firstGroup = model.GetFaceGroupName(0);
  } else {
    // Groups by number, so that a model of many small groups costs no more
    // per face than one of a few large ones.
    const OBJFaceGroupTable table(model);
    const std::uint32_t unnamed = table.GroupNamed(kNoGroupName);
    // The group of face 0 from the table too: asking the model searches the
    // map for every group before the one that holds it.
    const std::uint32_t firstOfFace0 = table.FirstGroup(0);
    plan.firstGroup =
        firstOfFace0 == OBJFaceGroupTable::kNoGroup ? kNoGroupName : model.groupNames[firstOfFace0];
    std::uint32_t current = firstOfFace0 == OBJFaceGroupTable::kNoGroup ? unnamed : firstOfFace0;
    for (std::uint32_t i = 0; i < faceCount; ++i) {
      if (table.Holds(current, i)) continue;
      const std::uint32_t first = table.FirstGroup(i);
      // A face in no group goes under "default", which may be a group too.
      const std::uint32_t group = first == OBJFaceGroupTable::kNoGroup ? unnamed : first;
      const std::string& name = first == OBJFaceGroupTable::kNoGroup ? kNoGroupName : model.groupNames[first];
      if (group == current) continue;  // the same name
      plan.switches.push_back(GroupSwitch{i, &name});
      current = group;
    }
  }
  // The first slice puts the first "g" line, so there is one even without faces.
  std::uint64_t first = 0;
  do {
    Slice slice;
    slice.kind = Slice::Kind::kFacesInOrder;
    slice.first = first;
    slice.count = perSlice;
    plan.slices.push_back(slice);
    first += perSlice;
  } while (first < faceCount);
  plan.weight += faceCount;
}

// Group after group; a face in several groups appears once in each. A "g"
// line counts as one element, so that many small groups still share slices.
void PlanFacesByGroups(const OBJModel& model, WholeModelPlan& plan, std::size_t perSlice) {
  plan.lists = OBJ_GroupListsInOrder(model);
  std::size_t group = 0;
  std::uint64_t position = 0;
  std::uint64_t filled = 0;  // elements since the slice's start
  const auto cut = [&](std::size_t endGroup, std::uint64_t endPosition) {
    Slice slice;
    slice.kind = Slice::Kind::kGroups;
    slice.first = position;
    slice.group = group;
    slice.endGroup = endGroup;
    slice.endPosition = endPosition;
    plan.slices.push_back(slice);
    group = endGroup;
    position = endPosition;
    filled = 0;
  };
  for (std::size_t g = 0; g < model.groupNames.size(); ++g) {
    const std::uint64_t listed = plan.lists[g] == nullptr ? 0 : plan.lists[g]->size();
    plan.weight += listed + 1;
    // A cut at position 0 puts the group's "g" line in the next slice.
    if (filled >= perSlice) cut(g, 0);
    filled += 1;
    std::uint64_t at = 0;
    while (filled + (listed - at) > perSlice) {
      at += perSlice - std::min<std::uint64_t>(filled, perSlice);
      cut(g, at);
    }
    filled += listed - at;
  }
  if (filled > 0 || plan.slices.empty()) cut(model.groupNames.size(), 0);
}

// The material a face run starts from: that of the face before position
// `begin` in the list that a whole run would have put, or none.
std::int32_t MaterialBefore(const OBJModel& model, const std::vector<std::uint32_t>& list,
                            std::size_t begin) {
  for (std::size_t i = begin; i-- > 0;) {
    if (const OBJFace* face = ListedFace(*model.faces, list, i)) return face->materialIndex;
  }
  return -1;
}

void FormatFacesInOrder(const OBJModel& model, const WholeModelPlan& plan, const Slice& slice,
                        OBJSliceText& text) {
  if (slice.first == 0) PutKeywordLine(text, "g", plan.firstGroup);
  if (model.faces == nullptr) return;
  const OBJFaceArray& faces = *model.faces;
  const std::int32_t material =
      slice.first == 0 ? -1 : faces[static_cast<std::uint32_t>(slice.first - 1)].materialIndex;
  FaceRun<OBJSliceText> run{model, text, Corners::kFromFlags, 0, material};
  auto next = std::lower_bound(plan.switches.begin(), plan.switches.end(), slice.first,
                               [](const GroupSwitch& s, std::uint64_t face) { return s.face < face; });
  ForEachElement(faces, slice.first, slice.count, [&](std::uint32_t i, const OBJFace& face) {
    if (next != plan.switches.end() && next->face == i) {
      PutKeywordLine(text, "g", *next->name);
      ++next;
    }
    return run.Put(face);
  });
}

void FormatGroups(const OBJModel& model, const WholeModelPlan& plan, const Slice& slice, OBJSliceText& text) {
  for (std::size_t g = slice.group; g <= slice.endGroup && g < model.groupNames.size(); ++g) {
    const std::uint64_t begin = g == slice.group ? slice.first : 0;
    const std::uint64_t end = g == slice.endGroup ? slice.endPosition : UINT64_MAX;
    if (end == 0) break;
    const std::string& name = model.groupNames[g];
    if (begin == 0) PutKeywordLine(text, "g", name);
    if (plan.lists[g] == nullptr || model.faces == nullptr) continue;
    const std::vector<std::uint32_t>& list = plan.lists[g]->faces;
    FaceRun<OBJSliceText> run{model, text, Corners::kFromFlags, 0,
                              MaterialBefore(model, list, static_cast<std::size_t>(begin))};
    PutListedFaces(model, list, run, static_cast<std::size_t>(begin),
                   static_cast<std::size_t>(std::min<std::uint64_t>(end, SIZE_MAX)));
  }
}

void FormatGroupList(const OBJModel& model, const Slice& slice, OBJSliceText& text) {
  if (slice.first == 0) PutKeywordLine(text, "g", *slice.groupName);
  if (model.faces == nullptr) return;
  const std::vector<std::uint32_t>& list = *slice.list;
  const std::size_t begin = static_cast<std::size_t>(slice.first);
  FaceRun<OBJSliceText> run{model, text, Corners::kVertexOnly, slice.vertexBase,
                            MaterialBefore(model, list, begin)};
  PutListedFaces(model, list, run, begin, begin + static_cast<std::size_t>(slice.count));
}

void FormatSlice(const OBJModel& model, const WholeModelPlan& plan, const Slice& slice, OBJSliceText& text) {
  switch (slice.kind) {
    case Slice::Kind::kVectors:
      PutVectors(text, slice.keyword, slice.vectors, slice.first, slice.count);
      return;
    case Slice::Kind::kFacesInOrder:
      FormatFacesInOrder(model, plan, slice, text);
      return;
    case Slice::Kind::kGroups:
      FormatGroups(model, plan, slice, text);
      return;
    case Slice::Kind::kGroupList:
      FormatGroupList(model, slice, text);
      return;
  }
}

}  // namespace

void OBJModel::WriteHeader(std::ostream& out, const char* materialLibrary, unsigned long vertexCount,
                           unsigned long faceCount) const {
  out << HeaderText(*this, materialLibrary, vertexCount, faceCount);
}

bool OBJModel::write(const char* path, bool faceOrder, const char* materialLibrary) const {
  try {
    const OBJSlicePlan sizes = OBJ_SlicePlan();
    WholeModelPlan plan;
    PlanVectors(plan, "v", vertices, sizes.vectors);
    PlanVectors(plan, "vt", textureCoords, sizes.vectors);
    PlanVectors(plan, "vn", normals, sizes.vectors);
    if (faceOrder) {
      PlanFacesInOrder(*this, plan, sizes.faces);
    } else {
      PlanFacesByGroups(*this, plan, sizes.faces);
    }
    if (!LibraryFits(materialLibrary)) return false;
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    const auto format = [&](std::size_t k, OBJSliceText& text) {
      FormatSlice(*this, plan, plan.slices[k], text);
    };
    return PutText(out, HeaderText(*this, materialLibrary, 0, 0)) &&
           OBJ_WriteSlices(out, plan.slices.size(), plan.weight, format) && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool OBJModel::WriteGroup(const char* path, std::uint32_t group, const char* materialLibrary) const {
  if (group >= groupNames.size()) return false;
  const std::string& name = groupNames[group];
  const auto entry = groups.find(name);
  if (entry == groups.end()) return false;
  const OBJElementList& list = entry->second;
  unsigned long first = 0;
  const unsigned long count = GroupVertexSpan(*this, list.faces, first);
  if (count == 0) return false;
  try {
    const OBJSlicePlan sizes = OBJ_SlicePlan();
    WholeModelPlan plan;
    PlanVectors(plan, "v", vertices, sizes.vectors, first, count);
    PlanGroupList(plan, name, list.faces, first, sizes.faces);
    if (!LibraryFits(materialLibrary)) return false;
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    const auto format = [&](std::size_t k, OBJSliceText& text) {
      FormatSlice(*this, plan, plan.slices[k], text);
    };
    return PutText(out, HeaderText(*this, materialLibrary, count, list.size())) &&
           OBJ_WriteSlices(out, plan.slices.size(), plan.weight, format) && Sys_ReplaceCommit(out);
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
    if (!LibraryFits(materialLibrary)) return false;
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, path)) return false;
    if (!PutText(out, HeaderText(*this, materialLibrary, count, faceCount)) ||
        !PutVectors(out, "v", vertices, first, count) ||
        !PutKeywordLine(out, "g", std::to_string(smoothingGroup))) {
      return false;
    }
    FaceRun<SysReplaceFile> run{*this, out, Corners::kVertexOnly, first};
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
