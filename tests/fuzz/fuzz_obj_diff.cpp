// The OBJ reader against the straightforward reference reader the obj tests
// keep (tests/obj/OracleReader), on arbitrary text. The input is laid out as
// for fuzz_obj_read: byte 0 chooses strict reading (bit 0), small blocks
// (bit 1), a library line in front (bit 2), the arrays' block size and
// whether the file is read the way large files are, in chunks, and on which
// threads (FuzzSupport.h, TuningFor); then the OBJ text, a NUL, the MTL
// text. Both readers must give the same result, message, model and
// smoothing-group log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "obj/OBJModel.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/obj/OracleCompare.h"
#include "tests/obj/read/OracleReader.h"

using WavefrontOBJ::OBJModel;

namespace {

constexpr const char* kLogName = "error_objmodel_read.txt";

// The log the read appended, removed for the next read; most reads write
// none, and then there is nothing to remove.
std::string TakeLog(const kvlfuzz::Sandbox& sandbox) {
  static const std::string path = sandbox.File(kLogName);
  std::optional<std::string> log = kvlfuzz::ReadFile(path);
  if (!log) return {};
  std::remove(path.c_str());
  return std::move(*log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kvlfuzz::Sandbox& sandbox = kvlfuzz::Sandbox::Get();
  const kvlfuzz::ObjReadInput input = kvlfuzz::WriteObjReadInput(sandbox, data, size);
  const std::string& objPath = input.objPath;
  const bool strict = input.strict;

  const auto expectedModel = kvlfuzz::SmallBlockModel(input);
  OBJModel& expected = *expectedModel;
  const bool expectedOk = OracleRead(expected, objPath, strict);
  const std::string expectedLog = TakeLog(sandbox);
  const auto actualModel = kvlfuzz::SmallBlockModel(input);
  OBJModel& actual = *actualModel;
  const bool actualOk =
      WavefrontOBJ::OBJReadModel(actual, objPath, strict, kvlfuzz::TuningFor(input, data, size));
  const std::string actualLog = TakeLog(sandbox);

  if (expectedOk != actualOk) kvlfuzz::Fail(expectedOk ? "read failed where the reference read" : "read where the reference failed");
  if (expected.message != actual.message) {
    std::fprintf(stderr, "reference message: %s\nmessage: %s\n", expected.message.c_str(), actual.message.c_str());
    kvlfuzz::Fail("messages differ");
  }
  // One for the whole run: its stream is costly to make.
  static oracle::ModelDiff diff;
  const std::string difference = diff(expected, actual);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    kvlfuzz::Fail("models differ");
  }
  kvlfuzz::Check(expectedLog == actualLog, "smoothing-group logs differ");
  return 0;
}
