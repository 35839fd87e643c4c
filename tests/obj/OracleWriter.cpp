// The model writer as it stood before its output path was tuned for speed,
// kept as the reference the differential tests hold the library's writer to.
// Entry points take the model as an argument instead of being members.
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

#include "tests/obj/OracleWriter.h"
#include "obj/OBJModel.h"
#include "system/SysReplaceFile.h"

namespace objoracle {

using namespace WavefrontOBJ;

namespace {

constexpr std::string_view kCreatedBy = "# File Created by Vintrel for Kalvor";
constexpr std::string_view kMakerAddress = "# https://vintrel.example";

// The longest coordinate text is 12 bytes ("-1.23457e+38", "-0.000100000");
// the fixed-notation writer may touch up to 22 bytes, its sign included.
constexpr std::size_t kCoordinateRoom = 24;
constexpr std::size_t kCoordinateLineRoom = 3 + 3 * (kCoordinateRoom + 1) + 2;
// "f", then per corner a space and up to three 10-digit indices with separators.
constexpr std::size_t kFaceLineRoom = 2 + kOBJMaxFaceVertices * (1 + 3 * 10 + 2) + 1;
static_assert(kFaceLineRoom <= kSysReplaceMaxRoom);

// ---- numbers ----

// "00" .. "99": numbers are written two digits at a time.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight bytes in memory order: byte i of the text is bits 8i .. 8i+7 of word.
void StoreText(char* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, 8);
}

// The six decimal digits of n (below 1000000) as text in the low six bytes of
// a word, two digits per table entry. Kept in a register: writing the digits
// to memory and reading them back as one word would stall the store.
std::uint64_t SixDigits(std::uint32_t n) {
  const auto pair = [](std::uint32_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(kPairs[2 * i])) |
           static_cast<std::uint64_t>(static_cast<unsigned char>(kPairs[2 * i + 1])) << 8;
  };
  const std::uint32_t rest = n % 10000;
  return pair(n / 10000) | pair(rest / 100) << 16 | pair(rest % 100) << 32;
}

// Bit patterns of the smallest positive floats that round, at 6 significant
// digits, to at least 10^k, for k = -5 .. 7 (0.999995e-5 .. 9.999995e+6 or
// just above). Positive floats order like their bit patterns.
constexpr std::uint32_t kRoundsToPow10[] = {
    0x3727c5a7, 0x38d1b711, 0x3a83126b, 0x3c23d705, 0x3dccccc7, 0x3f7ffff8, 0x411ffffb,
    0x42c7fffa, 0x4479fff8, 0x461c3ffb, 0x47c34ffa, 0x497423f8, 0x4b18967b};
constexpr int kRoundsToPow10First = -5;
constexpr std::uint32_t RoundsToPow10(int k) { return kRoundsToPow10[k - kRoundsToPow10First]; }

// Fixed notation holds from 0.000100000 up to 999999.
bool IsFixedNotation(std::uint32_t magnitudeBits) {
  return magnitudeBits >= RoundsToPow10(-4) && magnitudeBits < RoundsToPow10(6);
}

// The six significant digits of a magnitude in fixed notation, correctly
// rounded (ties to even, as the C library does), and the decimal exponent
// of the first digit (-4 .. 5). Integer arithmetic only: the float is
// mantissa * 2^-shift, and the digits are that times 10^(5 - exponent).
int FixedDigits(std::uint32_t magnitudeBits, std::uint64_t& digits) {
  static constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  const int biased = static_cast<int>(magnitudeBits >> 23);
  const std::uint64_t mantissa = (magnitudeBits & 0x7FFFFF) | 0x800000;
  const int shift = 150 - biased;  // 4 .. 37 in fixed notation
  // floor(log10(2) * binary exponent) is the decimal exponent or up to two
  // below it once rounding is counted; the thresholds settle it without a branch.
  const int estimate = ((biased - 127) * 78913) >> 18;
  const int exponent = estimate + (magnitudeBits >= RoundsToPow10(estimate + 1)) +
                       (magnitudeBits >= RoundsToPow10(estimate + 2));
  const std::uint64_t scaled = mantissa * kPow10[5 - exponent];  // below 2^54
  std::uint64_t n = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  n += (rest + (n & 1)) > half;  // round half to even
  digits = SixDigits(static_cast<std::uint32_t>(n));
  return exponent;
}

// The six digits with the point after digit `exponent` (0 .. 5), or behind
// "0." and -exponent - 1 zeros (exponent -1 .. -4). Fixed-size copies and
// selects instead of branches: coordinates of a mesh jump between the two
// forms unpredictably. Touches up to 21 bytes, of which 7 to 11 are kept.
char* PutFixed(char* out, std::uint64_t digits, int exponent) {
  const bool whole = exponent >= 0;
  std::memcpy(out, "0.000000", 8);
  char* p = out + (whole ? 0 : 1 - exponent);
  const int point = whole ? exponent + 1 : 6;
  StoreText(p, digits);
  p[point] = '.';
  StoreText(p + point + 1, digits >> (8 * point));
  return p + 6 + whole;
}

char* PutCoordinate(char* out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude == 0) {
    *out = '-';
    out += bits >> 31;  // a negative zero keeps its sign
    std::memcpy(out, "0.00000", 7);
    return out + 7;
  }
  if (IsFixedNotation(magnitude)) {
    std::uint64_t digits = 0;
    const int exponent = FixedDigits(magnitude, digits);
    *out = '-';
    out += bits >> 31;
    return PutFixed(out, digits, exponent);
  }
  // Exponent notation and non-finite values: the standard conversion already
  // writes the wanted form ("1.23457e+06", "inf", "-nan").
  return std::to_chars(out, out + kCoordinateRoom, static_cast<double>(value),
                       std::chars_format::scientific, 5)
      .ptr;
}

// Decimal digits of an index (below 10^10). Face lines are mostly indices,
// so this stays inline rather than going through the general conversion.
inline char* PutIndex(char* out, std::uint64_t value) {
  static constexpr std::uint64_t kPow10[] = {1,         10,         100,        1000,
                                             10000,     100000,     1000000,    10000000,
                                             100000000, 1000000000, 10000000000};
  // Digits from the bit width (log10(2) ~ 1233 / 4096), corrected by one
  // compare; 0 counts as one digit.
  const std::uint64_t odd = value | 1;
  int digits = (std::bit_width(odd) * 1233) >> 12;
  digits += odd >= kPow10[digits];
  char* const end = out + digits;
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, kPairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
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
    const bool written =
        ForEachElement(*model.faces, 0, UINT32_MAX, [&](std::uint32_t, const OBJFace& face) {
          return face.smoothingGroup != smoothingGroup || run.Put(face);
        });
    return written && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace objoracle
