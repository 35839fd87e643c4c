// The OBJ reader on arbitrary text: byte 0 chooses strict or lenient reading,
// the block size, whether the OBJ names the material library and (bit 5)
// whether a group is extracted (FuzzSupport.h), and (bits 6 and 7) what is
// done with the model read (Work, below); the file is read as real
// reads divide the work, so small inputs start no thread (obj_diff takes the
// large-file path). The rest is the OBJ text, a NUL, then the MTL text. Both are memory files named in the
// sandbox (the reader takes paths). A model read without complaint must hold only indices that lead
// somewhere, and what the writer makes of it must read back.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "obj/OBJModel.h"
#include "tests/fuzz/FuzzSupport.h"

using kvlfuzz::Check;
using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;

namespace {

void CheckFace(const OBJModel& model, const OBJFace& face) {
  Check(face.vertexCount <= WavefrontOBJ::kOBJMaxFaceVertices, "face with too many corners");
  // Sorted on the stack: a set would cost an allocation per corner.
  std::array<std::uint32_t, WavefrontOBJ::kOBJMaxFaceVertices> sorted{};
  for (std::uint32_t i = 0; i < face.vertexCount; ++i) {
    Check(face.vertexIndex[i] < model.vertices->count, "vertex index out of range");
    sorted[i] = face.vertexIndex[i];
    if (face.hasTexture)
      Check(face.textureIndex[i] < model.textureCoords->count, "texture index out of range");
    if (face.hasNormal) Check(face.normalIndex[i] < model.normals->count, "normal index out of range");
  }
  const auto end = sorted.begin() + face.vertexCount;
  std::sort(sorted.begin(), end);
  Check(std::adjacent_find(sorted.begin(), end) == end, "vertex listed twice in a face");
  // Compared as bytes: a loop over the 88 slots of every face, each test
  // traced for the fuzzer, took longer than the rest of the check.
  static const std::array<std::uint32_t, WavefrontOBJ::kOBJMaxFaceVertices> kZeros{};
  const std::size_t unused = (WavefrontOBJ::kOBJMaxFaceVertices - face.vertexCount) * sizeof(std::uint32_t);
  const std::uint32_t from = face.vertexCount;
  Check(std::memcmp(face.vertexIndex + from, kZeros.data(), unused) == 0 &&
            std::memcmp(face.textureIndex + from, kZeros.data(), unused) == 0 &&
            std::memcmp(face.normalIndex + from, kZeros.data(), unused) == 0,
        "unused corner slots not zero");
  Check(face.materialIndex >= -1 && face.materialIndex < static_cast<std::int32_t>(model.materials.size()),
        "material index out of range");
}

void CheckModel(const OBJModel& model) {
  for (std::uint32_t f = 0; f < model.faces->count; ++f) CheckFace(model, (*model.faces)[f]);
  Check(model.materialFaces.size() == model.materials.size(), "material lists not parallel");
  for (const auto& list : model.materialFaces) {
    for (std::uint32_t f : list.faces) Check(f < model.faces->count, "material face out of range");
  }
  for (const auto& [name, list] : model.groups) {
    for (std::uint32_t f : list.faces) Check(f < model.faces->count, "group face out of range");
  }
  for (const auto& name : model.groupNames)
    Check(model.groups.count(name) == 1, "group name without a group");
  Check(model.smoothingGroupCount <= WavefrontOBJ::kOBJMaxSmoothingGroups, "too many smoothing groups");
}

std::size_t Digits(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Whether every line the writer makes of the model is short enough to read
// back as one line (1024 bytes): it refuses the model otherwise.
bool EveryLineFits(const OBJModel& model) {
  constexpr std::size_t kLimit = 1024;
  for (const auto& name : model.groupNames) {
    if (2 + name.size() > kLimit) return false;
  }
  for (std::uint32_t f = 0; f < model.faces->count; ++f) {
    const OBJFace& face = (*model.faces)[f];
    if (face.materialIndex >= 0 &&
        7 + model.materials[static_cast<std::size_t>(face.materialIndex)].name.size() > kLimit) {
      return false;
    }
    std::size_t length = 1;
    for (std::uint32_t i = 0; i < face.vertexCount; ++i) {
      length += 1 + Digits(face.vertexIndex[i] + std::uint64_t{1});
      if (face.hasTexture || face.hasNormal) length += 1;
      if (face.hasTexture) length += Digits(face.textureIndex[i] + std::uint64_t{1});
      if (face.hasNormal) length += 1 + Digits(face.normalIndex[i] + std::uint64_t{1});
    }
    if (length > kLimit) return false;
  }
  return true;
}

// What is done with a model the reader accepted, as bits 6 and 7 of byte 0
// choose: the writes and what they read back, or the queries. Doing both
// for every input took three times as long as the read itself, so that a
// run tried a third as many files; split, each side still runs on every
// model shape the fuzzer finds, since it flips these bits like any other.
enum class Work { RoundTrip, RoundTripAndParts, Queries };

Work WorkFor(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  if (flags & 64) return Work::Queries;
  return (flags & 128) ? Work::RoundTripAndParts : Work::RoundTrip;
}

// A file written afresh: the sandbox keeps each input's files, and
// replacing one costs half a dozen system calls more than creating it, the
// same ones whatever the model (the writer tests check that path).
std::string FreshFile(const kvlfuzz::Sandbox& sandbox, std::string_view name) {
  std::string path = sandbox.File(name);
  ::unlink(path.c_str());
  return path;
}

// The model the written file is read back into. Its element counts are the
// model's, so the input's block size would put the block borders where the
// first read already met them; blocks of 64 take a few allocations where the
// smallest size takes one an element.
std::unique_ptr<OBJModel> ReadBackModel() {
  WavefrontOBJ::gOBJModelBlockSizes = {64, 64};
  return std::make_unique<OBJModel>(true);
}

// The writer's output must read back as a model of the same size.
void RoundTrip(const OBJModel& model, const kvlfuzz::Sandbox& sandbox) {
  const std::string written = FreshFile(sandbox, "written.obj");
  if (!model.write(written.c_str(), true, nullptr)) {
    Check(!EveryLineFits(model), "writing a model that was read failed");
    return;
  }
  // Read back leniently: the written file names no library, so its material
  // selections name nothing, which only strict reading refuses.
  const auto again = ReadBackModel();
  Check(again->read(written, false), "a written model does not read back");
  Check(again->vertices->count == model.vertices->count && again->faces->count == model.faces->count,
        "a written model reads back with other counts");
}

// One group and one smoothing group are written, the first or the second as
// the face count is even or odd: either choice reaches the same writer code.
void WriteParts(const OBJModel& model, const kvlfuzz::Sandbox& sandbox) {
  const std::uint32_t pick = model.faces->count & 1;
  const auto groupCount = static_cast<std::uint32_t>(model.groupNames.size());
  if (groupCount > 0) {
    model.WriteGroup(FreshFile(sandbox, "group.obj").c_str(), std::min(pick, groupCount - 1), nullptr);
  }
  if (model.smoothingGroupCount > 0) {
    const std::uint32_t s = std::min(pick, model.smoothingGroupCount - 1);
    model.WriteSmoothingGroup(FreshFile(sandbox, "smooth.obj").c_str(), model.smoothingGroups[s], nullptr);
  }
}

void Query(OBJModel& model, const kvlfuzz::ObjReadInput& input) {
  const auto groupCount = static_cast<std::uint32_t>(model.groupNames.size());
  for (std::uint32_t g = 0; g < groupCount && g < 2; ++g) {
    unsigned long first = 0;
    const unsigned long span = model.GetGroupVertexRange(g, first);
    if (span > 0) Check(first + span <= model.vertices->count, "group span beyond the vertices");
  }
  // For half of these inputs, and once: an extracted model is a model of
  // its own, with arrays to allocate and fill.
  if (input.extractGroup && groupCount > 0) {
    std::unique_ptr<OBJModel> part(model.ExtractGroup(0));
    if (part) CheckModel(*part);
  }
  if (model.faces->count > 0) (void)model.GetFaceGroupName(model.faces->count - 1);
  if (model.LinkVertsToFaces()) {
    for (std::uint32_t v = 0; v < model.vertices->count && v < 64; ++v) {
      const std::int32_t n = model.GetVertToFaceCount(v);
      for (std::int32_t k = 0; k < n; ++k) {
        Check(model.GetFaceForVertexIndex(v, k) < model.faces->count, "vertex link out of range");
      }
    }
  }
  model.FlipAxis(1);
  model.ReSizeVerts(0.5f);
}

void Exercise(OBJModel& model, const kvlfuzz::Sandbox& sandbox, const kvlfuzz::ObjReadInput& input,
              Work work) {
  if (work == Work::Queries) {
    Query(model, input);
    return;
  }
  RoundTrip(model, sandbox);
  if (work == Work::RoundTripAndParts) WriteParts(model, sandbox);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kvlfuzz::Sandbox& sandbox = kvlfuzz::Sandbox::Get();
  kvlfuzz::UseSmallWriteBuffers();
  // The files an input writes are replaced by the next; only the log grows,
  // by a line or two when it does, and nothing here reads it. Removed now and
  // then: a removal per input was a system call more for every input, and
  // most inputs write no log.
  const kvlfuzz::ObjReadInput input = kvlfuzz::WriteObjReadInput(sandbox, data, size);
  static std::uint32_t inputs = 0;
  if (++inputs % 256 == 0) std::remove(sandbox.File("error_objmodel_read.txt").c_str());

  const auto model = kvlfuzz::SmallBlockModel(input);
  if (WavefrontOBJ::OBJReadModel(*model, input.objPath, input.strict, WavefrontOBJ::OBJDefaultReadTuning())) {
    CheckModel(*model);
    Exercise(*model, sandbox, input, WorkFor(data, size));
  }
  return 0;
}
