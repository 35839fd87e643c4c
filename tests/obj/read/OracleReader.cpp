// The straightforward OBJ reader, kept as the reference that the library's
// reader is compared against: every model field, list, message and return
// value must come out the same. It fills the same public model fields.
//
// Lines are built byte by byte: a line ends at a line feed (a carriage return
// stays in the line), holds at most 1024 bytes (a longer physical line goes on
// as the next line), and is lower-cased up to and including its first space,
// so keywords match in any case while group and material names keep theirs.
// Each line is then dispatched on its first bytes alone:
//
//   ""  "#..."   ignored            "g..."      group names
//   "vn..."      normal             "f..."      face
//   "vt..."      texture coordinate "mtllib..." material library
//   "v..."       vertex position    "usemtl..." material selection
//   "o..."  " ..." ignored          "s..."      smoothing group
//   anything else: an unusable line
//
// It takes the file one byte at a time and reads words and numbers with a
// plain cursor that follows the rules of a "C"-locale input stream.
#include "tests/obj/read/OracleReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/read/OBJReadSupport.h"

using namespace WavefrontOBJ;

// Named, so that the fuzz target can leave the reference reader's own
// functions out of its coverage by their names (tests/fuzz/obj_diff.uncovered).
namespace oracle {
namespace {

constexpr std::size_t kMaxLineLength = 1024;
constexpr const char* kSmoothingLogName = "error_objmodel_read.txt";

// One corner as stored: 0-based indices.
struct StoredCorner {
  std::uint32_t vertex, texture, normal;
};

// What stays in force from line to line during one read.
struct ReadState {
  OBJModel& model;
  const std::string& path;
  bool strict;
  std::string directoryPrefix;
  std::vector<std::string> currentGroups{"default"};
  std::uint32_t currentSmoothingGroup = 0;
  std::int32_t currentMaterial = -1;
  std::string line;  // the line being handled, as stored (NUL bytes included)
  // Kept from line to line so that their room is reused: the line after its
  // keyword, its words, a face's corners and their positions.
  std::string rest;
  std::vector<std::string> words;
  std::vector<StoredCorner> corners;
  std::vector<OBJVector> positions;
};

// The bytes the "C" locale counts as white space, the ones that separate
// words.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over a text, reading it the way a "C"-locale input stream reads
// words, single bytes and decimal integers: each read skips white space
// first, and a read that fails leaves the cursor failed for good.
struct TextCursor {
  const std::string& text;
  std::size_t at = 0;
  bool failed = false;

  void SkipSpace() {
    while (at < text.size() && IsSpace(text[at])) ++at;
  }
  bool AtEnd() const { return at == text.size(); }

  bool Word(std::string& word) {
    SkipSpace();
    if (failed || AtEnd()) return !(failed = true);
    const std::size_t start = at;
    while (at < text.size() && !IsSpace(text[at])) ++at;
    word.assign(text, start, at - start);
    return true;
  }

  bool Byte(char& byte) {
    SkipSpace();
    if (failed || AtEnd()) return !(failed = true);
    byte = text[at++];
    return true;
  }

  // An optional sign, then at least one digit; the magnitude, and whether
  // a minus sign came first. A magnitude beyond limit fails (every digit is
  // still taken, as a stream takes them).
  bool Magnitude(std::uint64_t limit, std::uint64_t& magnitude, bool& negative) {
    SkipSpace();
    if (failed) return false;
    negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    const std::size_t digits = at;
    magnitude = 0;
    bool over = false;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
      if (magnitude > limit) {
        over = true;
        magnitude = limit + 1;  // stays small enough not to wrap
      }
    }
    if (at == digits || over) return !(failed = true);
    return true;
  }

  // A signed 32-bit integer: -2147483648 to 2147483647.
  bool Int32(std::int32_t& value) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (!Magnitude(std::uint64_t{1} << 31, magnitude, negative)) return false;
    if (!negative && magnitude > 2147483647u) return !(failed = true);
    value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                               : static_cast<std::int64_t>(magnitude));
    return true;
  }

  // An unsigned 32-bit integer; a minus sign negates modulo 2^32.
  bool UInt32(std::uint32_t& value) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (!Magnitude(0xFFFFFFFFu, magnitude, negative)) return false;
    value = static_cast<std::uint32_t>(magnitude);
    if (negative) value = 0u - value;
    return true;
  }
};

bool ReadVertexInfo(const std::string& token, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                    std::int32_t& texture, std::int32_t& normal);
bool AddFace(ReadState& state, const std::vector<StoredCorner>& corners, bool hasTexture, bool hasNormal);
void AddFaceToGroup(OBJModel& model, const std::string& name, std::uint32_t face);

// The words of text, into words (emptied first).
void SplitWords(const std::string& text, std::vector<std::string>& words) {
  TextCursor in{text};
  words.clear();
  std::string word;
  while (in.Word(word)) words.push_back(word);
}

bool FirstWord(const std::string& text, std::string& word) {
  TextCursor in{text};
  return in.Word(word);
}

// Appends what, the line, and where it is to the message.
void AddLocatedText(ReadState& state, const char* what) {
  state.model.message.append(what).append(state.line).append(") in ").append(state.path).append("\n");
}

std::string OutOfMemoryText(const ReadState& state) {
  return "Out of memory at (" + state.line + ") in " + state.path + "\n";
}

// Unusable line: reported; fatal only in strict mode.
bool UnusableLine(ReadState& state) {
  state.model.message.append("Line \"")
      .append(state.line)
      .append("\" in ")
      .append(state.path)
      .append(" has error.");
  return !state.strict;
}

// ---- vectors ----

enum class VectorKind { Position, Normal, Texture };

bool HandleVector(ReadState& state, const char* text, VectorKind kind) {
  // Components the line does not give are 0; w is always 1.
  OBJVector vector{0.0f, 0.0f, 0.0f, 1.0f};
  const int found = std::sscanf(text, "%f %f %f", &vector.x, &vector.y, &vector.z);
  if (kind == VectorKind::Texture && found == 2) vector.z = 0.0f;
  OBJVectorArray* target = kind == VectorKind::Position ? state.model.vertices
                           : kind == VectorKind::Normal ? state.model.normals
                                                        : state.model.textureCoords;
  if (target == nullptr || !target->push_back(vector)) {
    state.model.message += OutOfMemoryText(state);
    return false;
  }
  return true;
}

// ---- faces ----

enum class IndexCheck { Ok, Zero, NotFound };

// A 1-based index counts from the front, a negative one back from the last
// element read so far. |index| is taken in 64 bits: -2147483648 has no
// 32-bit magnitude.
IndexCheck ResolveIndex(std::int32_t index, std::uint32_t available, std::uint32_t& resolved) {
  if (index == 0) return IndexCheck::Zero;
  const std::int64_t wide = index;
  const std::int64_t magnitude = wide < 0 ? -wide : wide;
  if (magnitude > static_cast<std::int64_t>(available)) return IndexCheck::NotFound;
  resolved = static_cast<std::uint32_t>(wide > 0 ? wide - 1 : available + wide);
  return IndexCheck::Ok;
}

std::uint32_t CountOf(const OBJVectorArray* array) { return array == nullptr ? 0 : array->count; }

// Checks one index against its array; appends the matching text on failure.
bool CheckIndex(ReadState& state, std::int32_t index, const OBJVectorArray* array, const char* zeroText,
                const char* missingText, std::uint32_t& resolved) {
  switch (ResolveIndex(index, CountOf(array), resolved)) {
    case IndexCheck::Ok:
      return true;
    case IndexCheck::Zero:
      AddLocatedText(state, zeroText);
      return false;
    case IndexCheck::NotFound:
      AddLocatedText(state, missingText);
      return false;
  }
  return false;
}

// The first corner fixes the form of all corners: "v", "v/t", "v/t/n", "v//n".
void CornerForm(const std::string& token, bool& hasTexture, bool& hasNormal) {
  const std::size_t first = token.find('/');
  hasTexture = first != std::string::npos;
  hasNormal = false;
  if (!hasTexture) return;
  const std::size_t second = token.find('/', first + 1);
  hasNormal = second != std::string::npos;
  if (hasNormal && second == first + 1) hasTexture = false;
}

// NaNs of any payload become the one quiet NaN, as the model stores them.
float OneNaN(float c) { return std::isnan(c) ? std::numeric_limits<float>::quiet_NaN() : c; }

// The unit normal of the plane through the first three corners, with w set
// to the same 1/length; (0, 0, 0, 1) for fewer than three corners.
OBJVector PlainNormal(const std::vector<OBJVector>& p) {
  if (p.size() < 3) return OBJVector{0.0f, 0.0f, 0.0f, 1.0f};
  const float ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, az = p[1].z - p[0].z;
  const float bx = p[2].x - p[0].x, by = p[2].y - p[0].y, bz = p[2].z - p[0].z;
  const float nx = ay * bz - az * by;
  const float ny = az * bx - ax * bz;
  const float nz = ax * by - ay * bx;
  const float inverse = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
  return OBJVector{OneNaN(nx * inverse), OneNaN(ny * inverse), OneNaN(nz * inverse), OneNaN(inverse)};
}

// The mean of the corner positions, w = 1.
OBJVector PlainCenter(const std::vector<OBJVector>& p) {
  if (p.empty()) return OBJVector{0.0f, 0.0f, 0.0f, 1.0f};
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (const OBJVector& q : p) {
    x += q.x;
    y += q.y;
    z += q.z;
  }
  const float n = static_cast<float>(p.size());
  return OBJVector{OneNaN(x / n), OneNaN(y / n), OneNaN(z / n), 1.0f};
}

bool HandleFace(ReadState& state, const std::string& text) {
  std::vector<std::string>& tokens = state.words;
  SplitWords(text, tokens);
  // A face line without corners adds no face.
  if (tokens.empty()) return true;

  bool hasTexture = false, hasNormal = false;
  CornerForm(tokens.front(), hasTexture, hasNormal);

  OBJModel& model = state.model;
  std::vector<StoredCorner>& corners = state.corners;
  corners.clear();
  for (const std::string& token : tokens) {
    std::int32_t v = 0, t = 0, n = 0;
    if (!ReadVertexInfo(token, hasTexture, hasNormal, v, t, n)) {
      model.message.append("Error for vertex at (").append(state.line).append(")\n");
      return !state.strict;
    }
    StoredCorner corner{0, 0, 0};
    if (!CheckIndex(state, v, model.vertices, "Vertex 0 invalid at (", "Vertex not found at (",
                    corner.vertex)) {
      return false;
    }
    if (hasTexture && !CheckIndex(state, t, model.textureCoords, "Coordinate of texture 0 invalid at (",
                                  "Coordinate of texture invalid at (", corner.texture)) {
      return false;
    }
    if (hasNormal && !CheckIndex(state, n, model.normals, "Normal of vertex 0 invalid at ",
                                 "Usage of non valid normal for vertex at (", corner.normal)) {
      return false;
    }
    const bool seen = std::any_of(corners.begin(), corners.end(),
                                  [&](const StoredCorner& c) { return c.vertex == corner.vertex; });
    if (seen) continue;
    if (corners.size() == kOBJMaxFaceVertices) {
      // The limit is 88 corners; the text has always said 8.
      model.message += "ERROR: Max face vertex count of 8 exceeded.\n";
      return false;
    }
    corners.push_back(corner);
  }
  if (!AddFace(state, corners, hasTexture, hasNormal)) {
    model.message += OutOfMemoryText(state);
    return false;
  }
  const std::uint32_t index = model.faces->count - 1;
  for (const std::string& name : state.currentGroups) AddFaceToGroup(model, name, index);
  return true;
}

// ---- groups, materials, smoothing groups ----

bool HandleGroup(ReadState& state, const std::string& text) {
  SplitWords(text, state.words);
  if (state.words.empty()) state.words.emplace_back("default");
  // The old names go to the words, which are emptied before their next use.
  std::swap(state.currentGroups, state.words);
  return true;
}

// Releases the materials a library read handed over, on every path.
struct MaterialList {
  std::vector<OBJMaterial*> items;
  ~MaterialList() {
    for (OBJMaterial* material : items) delete material;
  }
};

bool HandleMaterialLibrary(ReadState& state, const std::string& text) {
  std::string name;
  // Without a name there is nothing to read; the bare folder is no library.
  if (!FirstWord(text, name)) return true;
  OBJModel& model = state.model;
  MaterialList list;
  if (model.readMaterialFile(state.directoryPrefix + name, list.items, state.strict)) {
    for (const OBJMaterial* material : list.items) model.addMaterial(*material);
    return true;
  }
  if (state.strict) return false;
  // A library that failed in lenient mode is dropped with every text so far.
  model.message.clear();
  return true;
}

// "usemtl" without a name selects no material, and so does an unknown name,
// which also stops a strict read.
bool HandleMaterialUse(ReadState& state, const std::string& text) {
  std::string name;
  const bool named = FirstWord(text, name);
  state.currentMaterial = named ? state.model.getMaterialIndex(name) : -1;
  if (!named || state.currentMaterial != -1 || !state.strict) return true;
  state.model.message += "Material " + name + " in " + state.path + " not found.";
  return false;
}

// A smoothing-group number, read from its word as a "C"-locale stream reads
// an unsigned int: an optional sign, then the digits up to the first other
// byte ("12abc" is 12, "1.5" is 1); a minus sign negates modulo 2^32 ("-1"
// is 4294967295); no digit, or a magnitude above 4294967295, fails.
bool ParseSmoothingNumber(const std::string& word, std::uint32_t& number) {
  TextCursor in{word};
  return in.UInt32(number);
}

// The two lines of the log, appended in one write; nothing when the log
// cannot be opened.
void LogSmoothingOverflow(const ReadState& state) {
  const std::string text =
      "ERROR: _smoothingGroupCount = " + std::to_string(state.model.smoothingGroupCount) +
      "\nline = " + state.line + "\n";
  std::ofstream log(kSmoothingLogName, std::ios::binary | std::ios::app);
  if (log) log.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool HandleSmoothingGroup(ReadState& state, const std::string& text) {
  std::string word;
  // "s" without a word leaves the smoothing group as it is.
  if (!FirstWord(text, word)) return true;
  OBJLowerCase(word);
  if (word == "off") {
    state.currentSmoothingGroup = 0;
    return true;
  }
  std::uint32_t number = 0;
  if (!ParseSmoothingNumber(word, number)) return UnusableLine(state);
  state.currentSmoothingGroup = number;

  // A full table takes no more numbers, known or not: the log says so and
  // reading goes on with the number in force.
  std::uint32_t* const table = state.model.smoothingGroups;
  std::uint32_t& stored = state.model.smoothingGroupCount;
  if (stored == kOBJMaxSmoothingGroups) {
    LogSmoothingOverflow(state);
  } else if (std::find(table, table + stored, number) == table + stored) {
    table[stored] = number;
    ++stored;
  }
  return true;
}

// ---- dispatch ----

bool StartsWith(const char* line, std::size_t length, const char* keyword) {
  const std::size_t n = std::strlen(keyword);
  return length >= n && std::memcmp(line, keyword, n) == 0;
}

// The line after its keyword, in the state's room for it.
const std::string& After(ReadState& state, const char* line, std::size_t length, std::size_t keywordLength) {
  state.rest.assign(line + keywordLength, length - keywordLength);
  return state.rest;
}

// line is NUL-terminated at length (it may hold NUL bytes before that).
// False stops reading.
bool HandleLine(ReadState& state, const char* line, std::size_t length) {
  if (length == 0 || line[0] == '#') return true;
  state.line.assign(line, length);
  switch (line[0]) {
    case 'v':
      if (length >= 2 && line[1] == 'n') return HandleVector(state, line + 2, VectorKind::Normal);
      if (length >= 2 && line[1] == 't') return HandleVector(state, line + 2, VectorKind::Texture);
      return HandleVector(state, line + 1, VectorKind::Position);
    case 'g':
      return HandleGroup(state, After(state, line, length, 1));
    case 'f':
      return HandleFace(state, After(state, line, length, 1));
    case 'm':
      if (StartsWith(line, length, "mtllib"))
        return HandleMaterialLibrary(state, After(state, line, length, 6));
      return UnusableLine(state);
    case 'u':
      if (StartsWith(line, length, "usemtl")) return HandleMaterialUse(state, After(state, line, length, 6));
      return UnusableLine(state);
    case 's':
      return HandleSmoothingGroup(state, After(state, line, length, 1));
    case 'o':
    case ' ':
      return true;
    default:
      return UnusableLine(state);
  }
}

// Builds lines from the file and hands each to HandleLine. True at the end of
// the file, false when a line stopped reading or the file could not be read.
bool ReadLines(std::FILE* file, ReadState& state) {
  char line[kMaxLineLength + 1];
  std::size_t length = 0;
  bool lowering = true;  // until the line's first space
  for (;;) {
    const int c = getc_unlocked(file);
    if (c == EOF) {
      if (std::ferror(file)) {
        state.model.message = "OBJ file not found: " + state.path;
        return false;
      }
      line[length] = '\0';
      return length == 0 || HandleLine(state, line, length);
    }
    if (c == '\n') {
      line[length] = '\0';
      if (!HandleLine(state, line, length)) return false;
      length = 0;
      lowering = true;
      continue;
    }
    char byte = static_cast<char>(c);
    if (lowering) {
      if (byte == ' ') {
        lowering = false;
      } else {
        byte = OBJLowerByte(byte);
      }
    }
    line[length++] = byte;
    if (length == kMaxLineLength) {
      // A full buffer is a line of its own; the rest of the physical line
      // follows as the next one.
      line[length] = '\0';
      if (!HandleLine(state, line, length)) return false;
      length = 0;
      lowering = true;
    }
  }
}

// Read as a "C"-locale stream would: every number and separator may follow
// white space, any single byte separates, and the token must end right after
// the last number. A number outside 32 bits fails, so such an index can never
// wrap into a valid one.
bool ReadVertexInfo(const std::string& token, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                    std::int32_t& texture, std::int32_t& normal) {
  TextCursor in{token};
  char separator = 0;
  if (!in.Int32(vertex)) return false;
  if ((hasTexture || hasNormal) && !in.Byte(separator)) return false;
  if (hasTexture && !in.Int32(texture)) return false;
  if (hasNormal && !(in.Byte(separator) && in.Int32(normal))) return false;
  return in.AtEnd();
}

// Stores the face with the state's smoothing group and material, and lists
// it under that material.
bool AddFace(ReadState& state, const std::vector<StoredCorner>& corners, bool hasTexture, bool hasNormal) {
  OBJModel& model = state.model;
  if (model.faces == nullptr || model.vertices == nullptr) return false;
  OBJFace face;
  std::vector<OBJVector>& positions = state.positions;
  positions.clear();
  for (const StoredCorner& corner : corners) {
    face.vertexIndex[face.vertexCount] = corner.vertex;
    face.textureIndex[face.vertexCount] = corner.texture;
    face.normalIndex[face.vertexCount] = corner.normal;
    ++face.vertexCount;
    positions.push_back((*model.vertices)[corner.vertex]);
  }
  face.hasTexture = hasTexture;
  face.hasNormal = hasNormal;
  face.smoothingGroup = state.currentSmoothingGroup;
  face.materialIndex = state.currentMaterial;
  face.normal = PlainNormal(positions);
  face.center = PlainCenter(positions);
  if (!model.faces->push_back(face)) return false;
  const std::size_t materials = model.materialFaces.size();
  if (face.materialIndex != -1 && static_cast<std::size_t>(face.materialIndex) < materials) {
    model.materialFaces.at(static_cast<std::size_t>(face.materialIndex)).addFace(model.faces->count - 1);
  }
  return true;
}

// A group is named in groupNames from its first face on.
void AddFaceToGroup(OBJModel& model, const std::string& name, std::uint32_t face) {
  if (model.groups.count(name) == 0) model.groupNames.push_back(name);
  model.groups[name].addFace(face);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file behind buffered C input, when it is a regular one (as the reader
// under test opens it).
std::unique_ptr<std::FILE, FileCloser> OpenRegularFile(const std::string& path) {
  OBJFileDescriptor fd = OBJOpenRegularFileDescriptor(path);
  if (!fd) return nullptr;
  std::FILE* file = ::fdopen(fd.get(), "r");
  if (file == nullptr) return nullptr;
  fd.release();
  return std::unique_ptr<std::FILE, FileCloser>(file);
}

}  // namespace
}  // namespace oracle

using namespace oracle;

bool OracleRead(OBJModel& model, const std::string& path, bool strict) {
  model.message.clear();
  std::unique_ptr<std::FILE, FileCloser> file = OpenRegularFile(path);
  if (!file) {
    model.message = "OBJ file not found: " + path;
    return false;
  }
  const OBJScopedCLocale cLocale;
  ReadState state{model, path, strict, OBJModel::getPath(path), {"default"}, 0, -1, {}, {}, {}, {}, {}};
  try {
    return ReadLines(file.get(), state);
  } catch (const std::bad_alloc&) {
    model.message += OutOfMemoryText(state);
    return false;
  }
}

bool OracleReadVertexInfo(const std::string& token, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                          std::int32_t& texture, std::int32_t& normal) {
  return ReadVertexInfo(token, hasTexture, hasNormal, vertex, texture, normal);
}
