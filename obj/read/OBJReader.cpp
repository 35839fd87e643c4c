// The path of a read (OBJModel::read, at the end of this file).
//
// A small model (a file below OBJReadTuning::largeFileSize whose faces, as
// OBJEstimateFaces finds them in samples of the file, need less than
// largeFaceStorage; a file too short for that many faces is not sampled):
//   1. The path is opened as a regular file only, and the thread reads in
//      the "C" locale.
//   2. ReadLines: OBJLineScanner cuts the lines, OBJParseLine classifies and
//      scans each, HandleLine files it into the model; vectors and faces are
//      built straight in their blocks (OBJBlockBuilders).
// A large model:
//   1. The same, and an OBJBlockPreparer starts its helper threads.
//   2. ReadParsedChunks: OBJChunkPipeline helpers read chunks with pread and
//      cut and parse their lines (ReadLines takes over when no helper
//      starts; a tuning of no parse helpers has the calling thread cut and
//      parse each chunk in turn, which the tests use to run the chunked path
//      without threads); then the face estimate plans the face blocks, which
//      the preparer's helpers allocate and touch ahead of need.
//   3. The calling thread takes the parsed chunks in file order and hands
//      every line to HandleLine, as ReadLines does.
//   4. Every helper stops before the read releases any of its memory.
// Running out of memory on the calling thread, or in a parse helper (its
// chunk says so), ends the read with the message of OutOfMemoryText.
//
// What the large-file path keeps true, so that it builds the very model that
// reading line by line builds:
//   - Chunk boundaries: a chunk ends after a line feed or, in a longer run
//     without one, after a whole number of 1024-byte line pieces, so every
//     chunk starts where OBJLineScanner would start a line
//     (OBJChunkPipeline.h).
//   - Order-dependent work on the calling thread: helpers only cut and parse,
//     which depends on the line alone; groups, materials, smoothing groups,
//     index checks and storing happen in HandleLine, in file order
//     (OBJChunkPipeline.h).
//   - Rounding mode and locale in helpers: every parse helper takes the
//     reading thread's rounding mode and the "C" locale before it scans
//     (OBJChunkPipeline.cpp, OBJNumberScan.h).
//   - Zeroed unused slots: prepared blocks are zero-filled as
//     OBJAllocateZeroedBlock's are, slots beyond an array's count stay zero,
//     and a face that is not stored is wiped from its slot
//     (OBJBlockPreparer.h, OBJBlockBuilders.h, OBJBlockArray.h).
//   - Prepared blocks only with the default allocator: the builders take a
//     block from the preparer only while OBJBlockAllocatorIsDefault(), so a
//     replaced allocator sees exactly the array's own calls
//     (OBJBlockBuilders.h, OBJBlockArray.h).
//
// Reading Wavefront OBJ text into an OBJModel.
//
// OBJLineScanner cuts the file into lines (a line feed ends a line, a
// carriage return stays in it, at most 1024 bytes a line, lower-cased up to
// and including the first space); a large file is cut and parsed ahead by
// OBJChunkPipeline instead. Each line is dispatched on its first bytes
// alone, by the table beside OBJLineKind (OBJLineParser.h).
//
// OBJLineParser does the part that depends on the line alone (its kind; the
// numbers of vector and face lines, scanned with the results of the stream
// and sscanf extraction the reading rules are written in); this file does
// the rest, in file order. Words are byte ranges of the line, split at the
// blanks of the "C" locale. Vectors and faces are built straight in their
// blocks, and the group lists a face joins are looked up once per "g" line,
// not once per face.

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

#include "obj/OBJBlockPreparer.h"
#include "obj/OBJModel.h"
#include "obj/read/OBJBlockBuilders.h"
#include "obj/read/OBJChunkPipeline.h"
#include "obj/read/OBJLineParser.h"
#include "obj/read/OBJLineScanner.h"
#include "obj/read/OBJNumberScan.h"
#include "obj/read/OBJReadSupport.h"
#include "obj/read/OBJReadTuning.h"
#include "system/SysCpuCount.h"

namespace WavefrontOBJ {

namespace {

constexpr const char* kSmoothingLogName = "error_objmodel_read.txt";

// Large models (OBJReadsInChunks) are parsed ahead in chunks
// (OBJChunkPipeline.h) and get their blocks prepared ahead of need
// (OBJBlockPreparer.h), both on helper threads; smaller ones do not pay for
// threads or spare blocks (OBJReadTuning.h).
constexpr unsigned kMaxPreparingHelpers = 4;
constexpr unsigned kMaxParseHelpers = 3;
// What the line scanner reads at a time: a megabyte, or a small file whole.
// Never less than kMinScanChunk, since a file may be larger than its size
// says (files under /proc say 0).
constexpr std::uint64_t kScanChunk = std::uint64_t{1} << 20;
constexpr std::uint64_t kMinScanChunk = std::uint64_t{4} << 10;
// Face blocks prepared ahead: up to four bytes of them per byte of the file,
// or as many as the faces planned from samples of the file fill.
constexpr std::uint64_t kAheadPerFileByte = 4;
constexpr std::uint64_t kMinBlocksAhead = 6;
constexpr std::uint64_t kMaxBlocksAhead = 256;

using Text = std::string_view;

// Prepared blocks for an array; none without a preparer or an array.
template <class Array>
OBJPreparedBlocks Prepared(OBJBlockPreparer* preparer, const Array* array, std::uint64_t bytesAhead = 0) {
  if (preparer == nullptr || array == nullptr) return {};
  using Element = std::remove_reference_t<decltype(*array->blocks[0])>;
  const std::size_t bytes = sizeof(Element) * static_cast<std::size_t>(array->blockSize);
  OBJPreparedBlocks prepared{preparer, preparer->AddKind(bytes)};
  // Blocks ahead hold at most bytesAhead, and at least a few.
  if (bytes > 0) {
    prepared.maxAhead = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(bytesAhead / bytes, kMinBlocksAhead, kMaxBlocksAhead));
  }
  return prepared;
}

// What stays in force from line to line during one read.
struct ReadState {
  ReadState(OBJModel& m, const std::string& p, bool s, OBJBlockPreparer* preparer,
            std::uint64_t faceBytesAhead)
      : model(m),
        path(p),
        strict(s),
        directoryPrefix(OBJModel::getPath(p)),
        positionsOut(m.vertices, Prepared(preparer, m.vertices)),
        normalsOut(m.normals, Prepared(preparer, m.normals)),
        textureOut(m.textureCoords, Prepared(preparer, m.textureCoords)),
        roundToNearest(std::fegetround() == FE_TONEAREST),
        faceBuilder(m.faces, Prepared(preparer, m.faces, faceBytesAhead)) {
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

std::string LocatedText(const ReadState& state, const char* what) {
  std::string text(what);
  OBJAppendText(text, {state.line, ") in ", state.path, "\n"});
  return text;
}

std::string OutOfMemoryText(const ReadState& state) { return LocatedText(state, "Out of memory at ("); }

// Unusable line: reported; fatal only in strict mode.
bool UnusableLine(ReadState& state) {
  OBJAppendText(state.model.message, {"Line \"", state.line, "\" in ", state.path, " has error."});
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
void ReportIndex(ReadState& state, std::int32_t index, const char* zeroText, const char* missingText) {
  OBJAppendText(state.model.message,
                {index == 0 ? zeroText : missingText, state.line, ") in ", state.path, "\n"});
}

// ---- filing a face ----

// The list of group `name`, which is created, with its entry in groupNames,
// when it has none: both or neither, should memory run out between them.
OBJElementList& GroupList(OBJModel& model, const std::string& name) {
  // One search of the tree, whose position also places a new entry.
  auto entry = model.groups.lower_bound(name);
  if (entry == model.groups.end() || entry->first != name) {
    entry = model.groups.emplace_hint(entry, name, OBJElementList());
    try {
      model.groupNames.push_back(name);
    } catch (const std::bad_alloc&) {
      model.groups.erase(entry);
      throw;
    }
  }
  return entry->second;
}

// Files face `index` under its material, when that is one of the model's.
void FileUnderMaterial(OBJModel& model, std::int32_t material, std::uint32_t index) {
  if (material >= 0 && static_cast<std::size_t>(material) < model.materialFaces.size()) {
    model.materialFaces[static_cast<std::size_t>(material)].addFace(index);
  }
}

// Adds the new face to the lists of the current groups. The lists are
// looked up for the first face after a "g" line and kept for the next ones.
void JoinCurrentGroups(ReadState& state, std::uint32_t index) {
  if (state.currentLists.empty()) {
    for (const std::string& name : state.currentGroups) {
      OBJElementList& list = GroupList(state.model, name);
      state.currentLists.push_back(&list);
      list.addFace(index);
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
    OBJAppendText(model.message, {"Error for vertex at (", state.line, ")\n"});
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
  FileUnderMaterial(model, state.currentMaterial, index);
  JoinCurrentGroups(state, index);
  return true;
}

// ---- groups, materials, smoothing groups ----

bool HandleGroup(ReadState& state, Text text) {
  const char* p = text.data();
  const char* end = p + text.size();
  // Counted first, so that the list is made once.
  std::size_t count = 0;
  for (const char* q = OBJSkipBlanks(p, end); q != end; q = OBJSkipBlanks(OBJSkipWord(q, end), end)) ++count;
  std::vector<std::string> names;
  names.reserve(count == 0 ? 1 : count);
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
  if (model.readMaterialFile(state.directoryPrefix + std::string(name), list.items, state.strict)) {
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
    OBJAppendText(state.model.message, {"Material ", name, " in ", state.path, " not found."});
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
  std::fprintf(log, "ERROR: _smoothingGroupCount = %d\n", static_cast<int>(state.model.smoothingGroupCount));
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

// Ran out of memory at the line being handled, whose bytes are still there.
// The text needs memory too: when even that fails, the message stays as it was.
bool OutOfMemory(ReadState& state) {
  try {
    state.model.message += OutOfMemoryText(state);
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// One handler per kind of line (OBJLineParser.h). False stops reading.
bool HandleLine(ReadState& state, const OBJParsedLine& line, const OBJParsedCorner* corners) {
  state.line = Text(line.text, line.length);
  switch (line.kind) {
    case OBJLineKind::Skip:
      return true;
    case OBJLineKind::Position:
      return StoreVector(state, line, state.positionsOut);
    case OBJLineKind::Normal:
      return StoreVector(state, line, state.normalsOut);
    case OBJLineKind::Texture:
      return StoreVector(state, line, state.textureOut);
    case OBJLineKind::Face:
      return StoreFace(state, line, corners);
    case OBJLineKind::Group:
      return HandleGroup(state, state.line.substr(kOBJGroupKeywordLength));
    case OBJLineKind::MaterialLibrary:
      return HandleMaterialLibrary(state, state.line.substr(kOBJMaterialLibraryKeywordLength));
    case OBJLineKind::MaterialUse:
      return HandleMaterialUse(state, state.line.substr(kOBJMaterialUseKeywordLength));
    case OBJLineKind::SmoothingGroup:
      return HandleSmoothingGroup(state, state.line.substr(kOBJSmoothingKeywordLength));
    case OBJLineKind::Unusable:
      return UnusableLine(state);
  }
  return UnusableLine(state);
}

unsigned Cores() { return static_cast<unsigned>(Sys_UsableCpuCount()); }

unsigned PreparingHelpers() {
  const unsigned cores = Cores();
  if (cores < 2) return 0;
  return cores - 1 < kMaxPreparingHelpers ? cores - 1 : kMaxPreparingHelpers;
}

unsigned ParseHelpers() {
  const unsigned cores = Cores();
  // One CPU: the reading thread parses each chunk itself, no helper started.
  return cores < 2 ? 0 : (cores - 1 < kMaxParseHelpers ? cores - 1 : kMaxParseHelpers);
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
// A file of a few megabytes gets smaller chunks than the tuning's, so that
// the first one is parsed soon and the helpers share the file evenly; at
// least kMinChunk, at most chunkSize, and a whole number of line pieces.
constexpr std::uint64_t kChunksPerFile = 64;
constexpr std::uint64_t kMinChunk = std::uint64_t{64} << 10;

std::size_t ChunkSizeFor(std::uint64_t fileSize, std::size_t chunkSize) {
  const std::uint64_t wanted = std::max(kMinChunk, fileSize / kChunksPerFile);
  if (wanted >= chunkSize) return chunkSize;
  return static_cast<std::size_t>(wanted / kOBJMaxLineLength * kOBJMaxLineLength);
}

// Face blocks are prepared from the start for all the faces that samples of
// the file promise (OBJEstimateFaces), so that the helpers get ahead while
// the vectors, which come first in most files, are read; once faces come, for
// what the recent chunks promise. The samples tend to find a few per cent
// fewer faces than there are, and a block made for nothing costs a helper's
// time and its release.
std::uint64_t PlannedFaces(std::uint64_t estimatedFaces) { return estimatedFaces; }

// Stops every helper of a read before any of its memory is given back: the
// system interrupts each thread still running to drop the pages it released.
struct HelpersStop {
  OBJBlockPreparer& preparer;
  OBJChunkPipeline& pipeline;
  ~HelpersStop() {
    preparer.StopHelpers();
    pipeline.StopHelpers();
  }
};

bool ReadParsedChunks(int fd, std::uint64_t fileSize, std::uint64_t planned, const OBJReadTuning& tuning,
                      OBJBlockPreparer& preparer, ReadState& state) {
  bool facesSeen = false;
  // One chunk's density is a noisy guide for the rest of the file (in most
  // files the indices grow longer towards the end), and blocks made ahead
  // of the reader are touched at once: the blocks prepared never hold more
  // than the faces the samples promise and a little more (two blocks, or a
  // 32nd). Should the file hold more, the reader makes the last blocks
  // itself.
  const std::uint64_t faceBlock = state.model.faces != nullptr ? state.model.faces->blockSize : 0;
  const std::uint64_t mostFaces = planned + std::max(2 * faceBlock, planned / 32);
  OBJChunkPipeline pipeline(fd, tuning.parseHelpers, ChunkSizeFor(fileSize, tuning.chunkSize),
                            tuning.chunkSlots, state.roundToNearest);
  const HelpersStop stop{preparer, pipeline};
  // The face blocks are asked for once the parse helpers are up: starting a
  // thread maps its stack, which would stall the preparing helpers' page
  // faults.
  state.faceBuilder.ExpectFaces(planned);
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
    const std::uint64_t plannedLeft = planned > stored ? planned - stored : 0;
    const std::uint64_t mostLeft = mostFaces > stored ? mostFaces - stored : 0;
    state.faceBuilder.ExpectFaces(facesSeen ? std::min(expect(chunk->counts[kOBJFaceCount]), mostLeft)
                                            : plannedLeft);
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

// The shortest face line that stores a face, "f 1\n".
constexpr std::uint64_t kShortestFaceLine = 4;

}  // namespace

bool OBJReadsInChunks(int fd, std::uint64_t fileSize, const OBJReadTuning& tuning,
                      std::uint64_t* estimatedFaces) {
  if (fileSize >= tuning.largeFileSize) return true;
  // The faces whose records fill largeFaceStorage, rounded up; counted in
  // faces so that no product can overflow.
  const std::uint64_t storage = tuning.largeFaceStorage;
  const std::uint64_t facesNeeded = storage / sizeof(OBJFace) + (storage % sizeof(OBJFace) != 0);
  // A file too short to hold that many faces is not sampled at all.
  if (fileSize / kShortestFaceLine < facesNeeded) return false;
  const std::uint64_t faces = OBJEstimateFaces(fd, fileSize);
  if (estimatedFaces != nullptr) *estimatedFaces = faces;
  return faces >= facesNeeded;
}

OBJReadTuning OBJDefaultReadTuning() {
  OBJReadTuning tuning;
  tuning.parseHelpers = ParseHelpers();
  tuning.preparingHelpers = PreparingHelpers();
  return tuning;
}

bool OBJReadModel(OBJModel& model, const std::string& path, bool strict, const OBJReadTuning& tuning) {
  std::string& message = model.message;
  message.clear();
  try {
    std::uint64_t fileSize = 0;
    const OBJFileDescriptor file = OBJOpenRegularFileDescriptor(path, &fileSize);
    if (!file) {
      message = "OBJ file not found: " + path;
      return false;
    }
    const OBJScopedCLocale cLocale;
    // No file has this many faces: it stands for "not sampled yet".
    constexpr std::uint64_t kNotSampled = UINT64_MAX;
    std::uint64_t estimatedFaces = kNotSampled;
    if (!OBJReadsInChunks(file.get(), fileSize, tuning, &estimatedFaces)) {
      ReadState state(model, path, strict, nullptr, 0);
      return ReadLines(file.get(), fileSize, state);
    }
    if (estimatedFaces == kNotSampled) estimatedFaces = OBJEstimateFaces(file.get(), fileSize);
    const std::uint64_t planned = PlannedFaces(estimatedFaces);
    OBJBlockPreparer preparer(tuning.preparingHelpers);
    const std::uint64_t plannedBytes =
        planned > UINT64_MAX / sizeof(OBJFace) ? UINT64_MAX : planned * sizeof(OBJFace);
    ReadState state(model, path, strict, &preparer, std::max(kAheadPerFileByte * fileSize, plannedBytes));
    return ReadParsedChunks(file.get(), fileSize, planned, tuning, preparer, state);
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

bool OBJModel::readVertexInfo(const std::string& token, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                              std::int32_t& texture, std::int32_t& normal) {
  // Extraction into an int fails for a number outside 32 bits, so such an
  // index can never wrap into a valid one.
  return OBJScanCorner(token.data(), token.data() + token.size(), hasTexture, hasNormal, vertex, texture,
                       normal);
}

bool OBJModel::addFace(OBJFace& face) {
  if (faces == nullptr || vertices == nullptr) return false;
  face.ComputeNormalAndCenter(*vertices);
  if (!faces->push_back(face)) return false;
  FileUnderMaterial(*this, face.materialIndex, faces->count - 1);
  return true;
}

void OBJModel::addFaceToGroup(const std::string& name, std::uint32_t face) {
  GroupList(*this, name).addFace(face);
}

}  // namespace WavefrontOBJ
