// Reading Wavefront OBJ text into an OBJModel.
//
// OBJLineScanner cuts the file into lines (a line feed ends a line, a
// carriage return stays in it, at most 1024 bytes a line, lower-cased up to
// and including the first space); a large file is cut and parsed ahead by
// OBJChunkPipeline instead. Each line is dispatched on its first bytes
// alone:
//
//   ""  "#..."   ignored            "g..."      group names
//   "vn..."      normal             "f..."      face
//   "vt..."      texture coordinate "mtllib..." material library
//   "v..."       vertex position    "usemtl..." material selection
//   "o..."  " ..." ignored          "s..."      smoothing group
//   anything else: an unusable line
//
// OBJLineParser does the part that depends on the line alone (its kind; the
// numbers of vector and face lines, scanned with the results of the stream
// and sscanf extraction the reading rules are written in); this file does
// the rest, in file order. Words are byte ranges of the line, split at the
// blanks of the "C" locale. Vectors and faces are built straight in their
// blocks, and the group lists a face joins are looked up once per "g" line,
// not once per face.
#include <sys/stat.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "obj/OBJBlockBuilders.h"
#include "obj/OBJBlockPreparer.h"
#include "obj/OBJChunkPipeline.h"
#include "obj/OBJLineParser.h"
#include "obj/OBJLineScanner.h"
#include "obj/OBJModel.h"
#include "obj/OBJNumberScan.h"
#include "obj/OBJReadSupport.h"
#include "obj/OBJReadTuning.h"

namespace WavefrontOBJ {

namespace {

constexpr const char* kSmoothingLogName = "error_objmodel_read.txt";

// Large files are parsed ahead in chunks (OBJChunkPipeline.h) and get their
// blocks prepared ahead of need (OBJBlockPreparer.h), both on helper threads;
// smaller ones do not pay for threads or spare blocks (OBJReadTuning.h).
constexpr unsigned kMaxPreparingHelpers = 4;
constexpr unsigned kMaxParseHelpers = 3;
// What the line scanner reads at a time: a megabyte, or a small file whole.
// Never less than kMinScanChunk, since a file may be larger than its size
// says (files under /proc say 0).
constexpr std::uint64_t kScanChunk = std::uint64_t{1} << 20;
constexpr std::uint64_t kMinScanChunk = std::uint64_t{64} << 10;
// Face blocks prepared ahead: up to four bytes of them per byte of the file.
constexpr std::uint64_t kAheadPerFileByte = 4;
constexpr std::uint64_t kMinBlocksAhead = 6;
constexpr std::uint64_t kMaxBlocksAhead = 256;

using Text = std::string_view;

// Prepared blocks for an array; none without a preparer or an array.
template <class Array>
OBJPreparedBlocks Prepared(OBJBlockPreparer* preparer, const Array* array,
                           std::uint64_t fileSize = 0) {
  if (preparer == nullptr || array == nullptr) return {};
  using Element = std::remove_reference_t<decltype(*array->blocks[0])>;
  const std::size_t bytes = sizeof(Element) * static_cast<std::size_t>(array->blockSize);
  OBJPreparedBlocks prepared{preparer, preparer->AddKind(bytes)};
  // Blocks ahead hold at most a few times the file's size, and at least a few.
  if (bytes > 0) {
    prepared.maxAhead = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(kAheadPerFileByte * fileSize / bytes, kMinBlocksAhead,
                                  kMaxBlocksAhead));
  }
  return prepared;
}

// What stays in force from line to line during one read.
struct ReadState {
  ReadState(OBJModel& m, const std::string& p, bool s, OBJBlockPreparer* preparer,
            std::uint64_t fileSize)
      : model(m),
        path(p),
        strict(s),
        directoryPrefix(OBJModel::getPath(p)),
        positionsOut(m.vertices, Prepared(preparer, m.vertices)),
        normalsOut(m.normals, Prepared(preparer, m.normals)),
        textureOut(m.textureCoords, Prepared(preparer, m.textureCoords)),
        roundToNearest(std::fegetround() == FE_TONEAREST),
        faceBuilder(m.faces, Prepared(preparer, m.faces, fileSize)) {
    if (m.vertices != nullptr) positions.emplace(*m.vertices);
  }

  OBJModel& model;
  const std::string& path;
  bool strict;
  std::string directoryPrefix;
  std::vector<std::string> currentGroups{"default"};
  // The lists of currentGroups, found when the first face after the "g"
  // line joins them; empty until then.
  std::vector<OBJElementList*> currentLists;
  std::uint32_t currentSmoothingGroup = 0;
  std::int32_t currentMaterial = -1;
  Text line;  // the line being handled, as stored (NUL bytes included)
  OBJVectorAppender positionsOut;
  OBJVectorAppender normalsOut;
  OBJVectorAppender textureOut;
  bool roundToNearest;
  OBJFaceBuilder faceBuilder;
  std::optional<OBJPositionLookup> positions;  // while there is a vertex array
};

std::string LineText(const ReadState& state) { return std::string(state.line); }

std::string LocatedText(const ReadState& state, const char* what) {
  return std::string(what) + LineText(state) + ") in " + state.path + "\n";
}

std::string OutOfMemoryText(const ReadState& state) {
  return LocatedText(state, "Out of memory at (");
}

// Unusable line: reported; fatal only in strict mode.
bool UnusableLine(ReadState& state) {
  state.model.message += "Line \"" + LineText(state) + "\" in " + state.path + " has error.";
  return !state.strict;
}

Text FirstWord(Text text) {
  const char* end = text.data() + text.size();
  const char* start = OBJSkipBlanks(text.data(), end);
  return Text(start, static_cast<std::size_t>(OBJSkipWord(start, end) - start));
}

// ---- vectors ----

bool StoreVector(ReadState& state, const OBJParsedLine& line, OBJVectorAppender& out) {
  // Components the line does not give are 0; w is always 1. (A texture
  // coordinate with two numbers therefore gets z = 0 as well.)
  if (!out.Append(OBJVector{line.values[0], line.values[1], line.values[2], 1.0f})) {
    state.model.message += OutOfMemoryText(state);
    return false;
  }
  return true;
}

// ---- faces ----

// A 1-based index counts from the front, a negative one back from the last
// element read so far; 0 and indices beyond what was read resolve to nothing.
// |index| is taken in 64 bits: -2147483648 has no 32-bit magnitude.
inline bool ResolveIndex(std::int32_t index, std::uint32_t available, std::uint32_t& resolved) {
  const std::int64_t wide = index;
  if (wide > 0 && wide <= available) {
    resolved = static_cast<std::uint32_t>(wide - 1);
    return true;
  }
  if (wide < 0 && -wide <= available) {
    resolved = static_cast<std::uint32_t>(available + wide);
    return true;
  }
  return false;
}

std::uint32_t CountOf(const OBJVectorArray* array) { return array == nullptr ? 0 : array->count; }

// Appends the text for an index that ResolveIndex refused.
void ReportIndex(ReadState& state, std::int32_t index, const char* zeroText,
                 const char* missingText) {
  state.model.message += LocatedText(state, index == 0 ? zeroText : missingText);
}

// Adds the new face to the lists of the current groups, creating each group
// when its first face arrives.
void JoinCurrentGroups(ReadState& state, std::uint32_t index) {
  OBJModel& model = state.model;
  if (state.currentLists.empty()) {
    for (const std::string& name : state.currentGroups) {
      auto entry = model.groups.find(name);
      if (entry == model.groups.end()) {
        // Both or neither, should memory run out between them.
        entry = model.groups.emplace(name, OBJElementList()).first;
        try {
          model.groupNames.push_back(name);
        } catch (const std::bad_alloc&) {
          model.groups.erase(entry);
          throw;
        }
      }
      state.currentLists.push_back(&entry->second);
      entry->second.addFace(index);
    }
    return;
  }
  for (OBJElementList* list : state.currentLists) list->addFace(index);
}

// Checks and adds the corners in order, as a face line is read word by word.
bool StoreFace(ReadState& state, const OBJParsedLine& line, const OBJParsedCorner* corners) {
  OBJModel& model = state.model;
  // A face line without corners adds no face.
  if (line.cornerCount == 0 && !line.cornerFailed) return true;
  const bool hasTexture = line.hasTexture, hasNormal = line.hasNormal;
  const std::uint32_t vertexCount = CountOf(model.vertices);
  const std::uint32_t textureCount = CountOf(model.textureCoords);
  const std::uint32_t normalCount = CountOf(model.normals);
  OBJFaceBuilder& builder = state.faceBuilder;
  builder.Start();
  const OBJParsedCorner* corner = corners + line.firstCorner;
  for (const OBJParsedCorner* last = corner + line.cornerCount; corner != last; ++corner) {
    std::uint32_t vertex = 0, texture = 0, normal = 0;
    if (!ResolveIndex(corner->vertex, vertexCount, vertex)) {
      builder.Wipe();
      ReportIndex(state, corner->vertex, "Vertex 0 invalid at (", "Vertex not found at (");
      return false;
    }
    if (hasTexture && !ResolveIndex(corner->texture, textureCount, texture)) {
      builder.Wipe();
      ReportIndex(state, corner->texture, "Coordinate of texture 0 invalid at (",
                  "Coordinate of texture invalid at (");
      return false;
    }
    if (hasNormal && !ResolveIndex(corner->normal, normalCount, normal)) {
      builder.Wipe();
      ReportIndex(state, corner->normal, "Normal of vertex 0 invalid at ",
                  "Usage of non valid normal for vertex at (");
      return false;
    }
    if (!builder.AddCorner(vertex, texture, normal)) {
      builder.Wipe();
      // The limit is 88 corners; the text has always said 8.
      model.message += "ERROR: Max face vertex count of 8 exceeded.\n";
      return false;
    }
  }
  if (line.cornerFailed) {
    builder.Wipe();
    model.message += "Error for vertex at (" + LineText(state) + ")\n";
    return !state.strict;
  }
  // Every corner passed its index check, so there are vertices.
  state.positions->Refresh();
  if (!builder.Finish(hasTexture, hasNormal, state.currentSmoothingGroup, state.currentMaterial,
                      *state.positions)) {
    model.message += OutOfMemoryText(state);
    return false;
  }
  const std::uint32_t index = model.faces->count - 1;
  const std::int32_t material = state.currentMaterial;
  if (material >= 0 && static_cast<std::size_t>(material) < model.materialFaces.size()) {
    model.materialFaces[static_cast<std::size_t>(material)].addFace(index);
  }
  JoinCurrentGroups(state, index);
  return true;
}

// ---- groups, materials, smoothing groups ----

bool HandleGroup(ReadState& state, Text text) {
  const char* p = text.data();
  const char* end = p + text.size();
  std::vector<std::string> names;
  for (p = OBJSkipBlanks(p, end); p != end; p = OBJSkipBlanks(p, end)) {
    const char* wordEnd = OBJSkipWord(p, end);
    names.emplace_back(p, wordEnd);
    p = wordEnd;
  }
  if (names.empty()) names.emplace_back("default");
  state.currentGroups = std::move(names);
  state.currentLists.clear();
  return true;
}

// Releases the materials a library read handed over, on every path.
struct MaterialList {
  std::vector<OBJMaterial*> items;
  ~MaterialList() {
    for (OBJMaterial* material : items) delete material;
  }
};

bool HandleMaterialLibrary(ReadState& state, Text text) {
  const Text name = FirstWord(text);
  // Without a name there is nothing to read; the bare folder is no library.
  if (name.empty()) return true;
  OBJModel& model = state.model;
  MaterialList list;
  if (model.readMaterialFile(state.directoryPrefix + std::string(name), list.items,
                             state.strict)) {
    for (const OBJMaterial* material : list.items) model.addMaterial(*material);
    return true;
  }
  if (state.strict) return false;
  // A library that failed in lenient mode is dropped with every text so far.
  model.message.clear();
  return true;
}

bool HandleMaterialUse(ReadState& state, Text text) {
  const std::string name(FirstWord(text));
  // "usemtl" without a name selects no material.
  if (name.empty()) {
    state.currentMaterial = -1;
    return true;
  }
  state.currentMaterial = state.model.getMaterialIndex(name);
  if (state.currentMaterial == -1 && state.strict) {
    state.model.message += "Material " + name + " in " + state.path + " not found.";
    return false;
  }
  return true;
}

bool IsOff(Text word) {
  return word.size() == 3 && OBJLowerByte(word[0]) == 'o' && OBJLowerByte(word[1]) == 'f' &&
         OBJLowerByte(word[2]) == 'f';
}

// A smoothing-group number, read from its word the way a stream extracts an
// unsigned integer: an optional sign, then the digits up to the first other
// byte ("12abc" is 12, "1.5" is 1). A minus sign negates modulo 2^32 ("-1" is
// 4294967295). No digit, or a magnitude above 4294967295, is unreadable.
bool ParseSmoothingNumber(Text word, std::uint32_t& number) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  if (i >= word.size() || word[i] < '0' || word[i] > '9') return false;
  std::uint64_t value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(word[i] - '0');
    if (value > UINT32_MAX) return false;
  }
  const auto magnitude = static_cast<std::uint32_t>(value);
  number = negative ? 0u - magnitude : magnitude;
  return true;
}

void LogSmoothingOverflow(const ReadState& state) {
  std::FILE* log = std::fopen(kSmoothingLogName, "a");
  if (log == nullptr) return;
  std::fprintf(log, "ERROR: _smoothingGroupCount = %d\n",
               static_cast<int>(state.model.smoothingGroupCount));
  // Written by length: the line may hold NUL bytes.
  std::fputs("line = ", log);
  std::fwrite(state.line.data(), 1, state.line.size(), log);
  std::fputc('\n', log);
  std::fclose(log);
}

bool HandleSmoothingGroup(ReadState& state, Text text) {
  const Text word = FirstWord(text);
  // "s" without a word leaves the smoothing group as it is.
  if (word.empty()) return true;
  if (IsOff(word)) {
    state.currentSmoothingGroup = 0;
    return true;
  }
  std::uint32_t number = 0;
  if (!ParseSmoothingNumber(word, number)) return UnusableLine(state);
  state.currentSmoothingGroup = number;

  OBJModel& model = state.model;
  if (model.smoothingGroupCount >= kOBJMaxSmoothingGroups) {
    // The table is full: report, keep the number for the faces that follow,
    // store nothing, and go on reading.
    LogSmoothingOverflow(state);
    return true;
  }
  for (std::uint32_t i = 0; i < model.smoothingGroupCount; ++i) {
    if (model.smoothingGroups[i] == number) return true;
  }
  model.smoothingGroups[model.smoothingGroupCount++] = number;
  return true;
}

// ---- dispatch ----

bool StartsWith(Text line, Text keyword) { return line.substr(0, keyword.size()) == keyword; }

// Groups, materials, smoothing groups and unusable lines.
bool HandleOtherLine(ReadState& state, Text line) {
  switch (line[0]) {
    case 'g':
      return HandleGroup(state, line.substr(1));
    case 'm':
      if (StartsWith(line, "mtllib")) return HandleMaterialLibrary(state, line.substr(6));
      return UnusableLine(state);
    case 'u':
      if (StartsWith(line, "usemtl")) return HandleMaterialUse(state, line.substr(6));
      return UnusableLine(state);
    case 's':
      return HandleSmoothingGroup(state, line.substr(1));
    default:
      return UnusableLine(state);
  }
}

// Ran out of memory at the line being handled, whose bytes are still there.
// The text needs memory too: when even that fails, the message stays as it was.
bool OutOfMemory(ReadState& state) {
  try {
    state.model.message += OutOfMemoryText(state);
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// False stops reading.
bool HandleLine(ReadState& state, const OBJParsedLine& line, const OBJParsedCorner* corners) {
  if (line.kind == OBJLineKind::Skip) return true;
  state.line = Text(line.text, line.length);
  switch (line.kind) {
    case OBJLineKind::Position:
      return StoreVector(state, line, state.positionsOut);
    case OBJLineKind::Normal:
      return StoreVector(state, line, state.normalsOut);
    case OBJLineKind::Texture:
      return StoreVector(state, line, state.textureOut);
    case OBJLineKind::Face:
      return StoreFace(state, line, corners);
    default:
      return HandleOtherLine(state, state.line);
  }
}

std::uint64_t FileSize(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Asked once: the system reads it from files each time.
unsigned Cores() {
  static const unsigned cores = std::thread::hardware_concurrency();
  return cores;
}

unsigned PreparingHelpers() {
  const unsigned cores = Cores();
  if (cores < 2) return 0;
  return cores - 1 < kMaxPreparingHelpers ? cores - 1 : kMaxPreparingHelpers;
}

unsigned ParseHelpers() {
  const unsigned cores = Cores();
  return cores < 2 ? 1 : (cores - 1 < kMaxParseHelpers ? cores - 1 : kMaxParseHelpers);
}

bool ReadFailed(ReadState& state) {
  state.model.message = "OBJ file not found: " + state.path;
  return false;
}

// Hands every line of the file to HandleLine. True at the end of the file,
// false when a line stopped reading or the file could not be read.
bool ReadLines(int fd, std::uint64_t fileSize, ReadState& state) {
  OBJLineScanner lines(
      fd, static_cast<std::size_t>(std::clamp<std::uint64_t>(fileSize + 1, kMinScanChunk, kScanChunk)));
  OBJParsedLine parsed{};
  std::vector<OBJParsedCorner> corners;
  char* line = nullptr;
  std::size_t length = 0;
  while (lines.Next(line, length)) {
    corners.clear();
    try {
      OBJParseLine(line, length, state.roundToNearest, parsed, corners);
      if (!HandleLine(state, parsed, corners.data())) return false;
    } catch (const std::bad_alloc&) {
      // Reported here: the line lives in the scanner's buffer.
      state.line = Text(line, length);
      return OutOfMemory(state);
    }
  }
  return lines.Failed() ? ReadFailed(state) : true;
}

// The same, with the lines parsed ahead on helper threads.
bool ReadParsedChunks(int fd, std::uint64_t fileSize, const OBJReadTuning& tuning,
                      ReadState& state) {
  // Face blocks are prepared from the start for most of the faces that
  // samples of the file promise, so that the helpers get ahead while the
  // vectors, which come first in most files, are read; once faces come, for
  // what the recent chunks promise.
  const std::uint64_t planned = OBJEstimateFaces(fd, fileSize) / 5 * 4;
  state.faceBuilder.ExpectFaces(planned);
  bool facesSeen = false;
  OBJChunkPipeline pipeline(fd, tuning.parseHelpers, tuning.chunkSize, tuning.chunkSlots,
                            state.roundToNearest);
  // The helpers read with pread, so the file is still at its start.
  if (!pipeline.Started()) return ReadLines(fd, fileSize, state);
  while (const OBJParsedChunk* chunk = pipeline.Next()) {
    // The rest of the file holds each kind of element as densely as this
    // chunk, roughly; blocks are prepared for about that many.
    const std::uint64_t end = chunk->offset + chunk->bytes;
    const double rest = chunk->bytes > 0 && fileSize > end
                            ? static_cast<double>(fileSize - end) / static_cast<double>(chunk->bytes)
                            : 0.0;
    const auto expect = [rest](std::size_t inChunk) {
      return static_cast<std::uint64_t>(static_cast<double>(inChunk) * (1.0 + rest));
    };
    facesSeen = facesSeen || chunk->counts[kOBJFaceCount] > 0;
    const std::uint64_t stored = state.faceBuilder.Stored();
    state.faceBuilder.ExpectFaces(facesSeen ? expect(chunk->counts[kOBJFaceCount])
                                            : (planned > stored ? planned - stored : 0));
    state.positionsOut.ExpectVectors(expect(chunk->counts[kOBJPositionCount]));
    state.normalsOut.ExpectVectors(expect(chunk->counts[kOBJNormalCount]));
    state.textureOut.ExpectVectors(expect(chunk->counts[kOBJTextureCount]));
    const OBJParsedCorner* corners = chunk->corners.data();
    // The last line of the chunk before is no longer there to be named.
    state.line = Text();
    try {
      for (const OBJParsedLine& line : chunk->lines) {
        if (!HandleLine(state, line, corners)) return false;
      }
    } catch (const std::bad_alloc&) {
      // Reported here, while the chunk that holds the line is handed out.
      return OutOfMemory(state);
    }
    // A helper that ran short of memory stopped after these lines.
    if (chunk->outOfMemory) return OutOfMemory(state);
  }
  return pipeline.Failed() ? ReadFailed(state) : true;
}

}  // namespace

OBJReadTuning OBJDefaultReadTuning() {
  OBJReadTuning tuning;
  tuning.parseHelpers = ParseHelpers();
  tuning.preparingHelpers = PreparingHelpers();
  return tuning;
}

bool OBJReadModel(OBJModel& model, const std::string& path, bool strict,
                  const OBJReadTuning& tuning) {
  std::string& message = model.message;
  message.clear();
  try {
    const OBJFileDescriptor file = OBJOpenRegularFileDescriptor(path);
    if (!file) {
      message = "OBJ file not found: " + path;
      return false;
    }
    const OBJScopedCLocale cLocale;
    const std::uint64_t fileSize = FileSize(file.get());
    const bool large = fileSize >= tuning.largeFileSize;
    std::optional<OBJBlockPreparer> preparer;
    if (large) preparer.emplace(tuning.preparingHelpers);
    ReadState state(model, path, strict, preparer ? &*preparer : nullptr, fileSize);
    return large ? ReadParsedChunks(file.get(), fileSize, tuning, state)
                 : ReadLines(file.get(), fileSize, state);
  } catch (const std::bad_alloc&) {
    // Setting up the read, before any line: the buffers that held lines are
    // gone by now, so the text names none.
    try {
      message += "Out of memory at () in " + path + "\n";
    } catch (const std::bad_alloc&) {
    }
    return false;
  }
}

bool OBJModel::read(const std::string& path, bool strict) {
  return OBJReadModel(*this, path, strict, OBJDefaultReadTuning());
}

std::string OBJModel::getPath(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool OBJModel::readVertexInfo(const std::string& token, bool hasTexture, bool hasNormal,
                              std::int32_t& vertex, std::int32_t& texture, std::int32_t& normal) {
  // Extraction into an int fails for a number outside 32 bits, so such an
  // index can never wrap into a valid one.
  return OBJScanCorner(token.data(), token.data() + token.size(), hasTexture, hasNormal, vertex,
                       texture, normal);
}

bool OBJModel::addFace(OBJFace& face) {
  if (faces == nullptr || vertices == nullptr) return false;
  face.ComputeNormalAndCenter(*vertices);
  if (!faces->push_back(face)) return false;
  const std::int32_t material = face.materialIndex;
  if (material >= 0 && static_cast<std::size_t>(material) < materialFaces.size()) {
    materialFaces[static_cast<std::size_t>(material)].addFace(faces->count - 1);
  }
  return true;
}

void OBJModel::addFaceToGroup(const std::string& name, std::uint32_t face) {
  auto entry = groups.find(name);
  if (entry == groups.end()) {
    groupNames.push_back(name);
    entry = groups.emplace(name, OBJElementList()).first;
  }
  entry->second.addFace(face);
}

}  // namespace WavefrontOBJ
