// The OBJ reader against the straightforward reference reader the obj tests
// keep (tests/obj/OracleReader), on arbitrary text. The input is laid out as
// for fuzz_obj_read: byte 0 chooses strict reading (bit 0), small blocks
// (bit 1), a library line in front (bit 2), the arrays' block size and
// whether the file is read the way large files are, in chunks, and on which
// threads (FuzzSupport.h, TuningFor); then the OBJ text, a NUL, the MTL
// text. Both readers must give the same result, message, model and
// smoothing-group log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "obj/OBJModel.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/obj/OracleCompare.h"
#include "tests/obj/read/OracleReader.h"

using WavefrontOBJ::OBJModel;

namespace {

// The smoothing-group log both readers append to (by name, in the current
// folder: the sandbox), kept open for the run. Taking it costs one fstat
// when it is empty, as it is after most reads; looking for it by name cost
// a path walk that found nothing, twice an input. Nothing else removes the
// file, so the readers' appends always land in this one.
class SmoothingLog {
 public:
  explicit SmoothingLog(const kvlfuzz::Sandbox& sandbox)
      : fd_(::open(sandbox.File("error_objmodel_read.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC,
                   0644)) {
    if (fd_ < 0) kvlfuzz::Fail("cannot create the smoothing-group log");
  }
  SmoothingLog(const SmoothingLog&) = delete;
  SmoothingLog& operator=(const SmoothingLog&) = delete;

  // What was appended since the last call, leaving the log empty.
  std::string Take() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) kvlfuzz::Fail("cannot read the smoothing-group log");
    if (info.st_size == 0) return {};
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::pread(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n <= 0) kvlfuzz::Fail("cannot read the smoothing-group log");
      done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd_, 0) != 0) kvlfuzz::Fail("cannot empty the smoothing-group log");
    return text;
  }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kvlfuzz::Sandbox& sandbox = kvlfuzz::Sandbox::Get();
  static const SmoothingLog log(sandbox);
  const kvlfuzz::ObjReadInput input = kvlfuzz::WriteObjReadInput(sandbox, data, size);
  const std::string& objPath = input.objPath;
  const bool strict = input.strict;

  const auto expectedModel = kvlfuzz::SmallBlockModel(input);
  OBJModel& expected = *expectedModel;
  const bool expectedOk = OracleRead(expected, objPath, strict);
  const std::string expectedLog = log.Take();
  const auto actualModel = kvlfuzz::SmallBlockModel(input);
  OBJModel& actual = *actualModel;
  const bool actualOk =
      WavefrontOBJ::OBJReadModel(actual, objPath, strict, kvlfuzz::TuningFor(input, data, size));
  const std::string actualLog = log.Take();

  if (expectedOk != actualOk)
    kvlfuzz::Fail(expectedOk ? "read failed where the reference read" : "read where the reference failed");
  if (expected.message != actual.message) {
    std::fprintf(stderr, "reference message: %s\nmessage: %s\n", expected.message.c_str(),
                 actual.message.c_str());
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
