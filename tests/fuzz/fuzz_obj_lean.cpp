// The line-by-line OBJ rewrites on arbitrary files. Byte 0: bit 0 chooses
// rescale or vertex swap; bit 1 makes the output the input itself; bits 2-3
// choose what the output path is (an existing file, a new name, a folder, a
// name in a missing folder); bits 4-7 limit the size of any file written (k
// times 24 bytes, 0 for no limit) so writes fail half-way. Bytes 1-4 are the
// scale (any float). The rest is the first file, a NUL, the second file.
// Checked: a call that fails leaves the output exactly as it was, one that
// succeeds writes what was asked, and no temporary file stays behind.
#include <signal.h>
#include <sys/resource.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obj/lean/LeanOBJ.h"
#include "tests/fuzz/FuzzSupport.h"

using kvlfuzz::Check;

namespace {

// The lines of a file as the rewrites see them: split at line feeds, a
// last line without one counted, an empty tail not.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    lines.emplace_back(text.substr(0, feed));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

bool IsVertexLine(std::string_view line) { return line.size() >= 2 && line[0] == 'v' && line[1] == ' '; }

// "f", "fo", "l" or "p" in either case, then a blank: the lines whose corners name vertices.
bool IsElementLine(std::string_view line) {
  std::size_t length = 0;
  while (length < line.size() && length < 3 && std::isalpha(static_cast<unsigned char>(line[length])))
    ++length;
  if (length == 0 || length == line.size() || length > 2) return false;
  const unsigned char after = static_cast<unsigned char>(line[length]);
  if (!(after == ' ' || (after >= '\t' && after <= '\r'))) return false;
  std::string keyword(line.substr(0, length));
  for (char& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return keyword == "f" || keyword == "fo" || keyword == "l" || keyword == "p";
}

// Applies a file-size limit for the lifetime of the object.
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    if (bytes == 0) return;
    ::signal(SIGXFSZ, SIG_IGN);
    active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    if (active_) ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~SizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  }

 private:
  rlimit saved_{};
  bool active_ = false;
};

struct Target {
  std::string path;
  std::size_t entriesBefore = 0;  // in the sandbox
  std::optional<std::string> before;
};

void Rescale(const kvlfuzz::Sandbox& sandbox, std::string_view first, const Target& out,
             const std::string& input, float scale, rlim_t limit) {
  const bool read = LeanReadOBJ(input.c_str(), scale);
  Check(read, "an existing file was not read");
  const std::size_t lines = inOBJ.size();
  const std::vector<std::string> expectedRest = LinesOf(first);
  Check(lines == expectedRest.size() + 1, "rescaled file has another line count");
  bool written;
  {
    SizeLimit limited(limit);
    written = LeanWriteOBJ(out.path.c_str());
  }
  const auto after = kvlfuzz::ReadFile(out.path);
  if (!written) {
    Check(after == out.before, "a failed rescale changed its output");
    Check(inOBJ.size() == lines, "a failed write dropped the lines");
  } else {
    Check(inOBJ.empty(), "a write kept its lines");
    Check(after.has_value(), "a written file is missing");
    const auto got = LinesOf(*after);
    Check(got.size() == expectedRest.size() + 1, "written file has another line count");
    for (std::size_t i = 0; i < expectedRest.size(); ++i) {
      if (!IsVertexLine(expectedRest[i])) Check(got[i + 1] == expectedRest[i], "a plain line was changed");
    }
  }
  Check(kvlfuzz::EntryCount(sandbox.Path()) == out.entriesBefore + (written && !out.before ? 1 : 0),
        "a temporary stayed behind");
}

void Swap(const kvlfuzz::Sandbox& sandbox, std::string_view first, const Target& out,
          const std::string& source, rlim_t limit) {
  bool swapped;
  {
    SizeLimit limited(limit);
    swapped = LeanSwapVerts(source.c_str(), out.path.c_str());
  }
  const auto after = kvlfuzz::ReadFile(out.path);
  if (!swapped) {
    Check(after == out.before, "a failed swap changed its destination");
  } else {
    Check(out.before.has_value() && after.has_value(), "a swap wrote where there was no file");
    std::vector<std::string> expected;
    for (const auto& line : LinesOf(first)) {
      if (IsVertexLine(line)) expected.push_back(line);
    }
    for (const auto& line : LinesOf(*out.before)) {
      if (!IsVertexLine(line) && (line.empty() || line[0] != '#')) expected.push_back(line);
    }
    const auto got = LinesOf(*after);
    Check(got.size() == expected.size() + 1, "swapped file has another line count");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // An element line with a '-' may have had relative corners made
      // absolute (the differential test checks those exactly): its keyword
      // and the text before its first '-' stay.
      const std::size_t minus = expected[i].find('-');
      if (minus != std::string::npos && IsElementLine(expected[i])) {
        Check(got[i + 1].compare(0, minus, expected[i], 0, minus) == 0, "swapped element line differs");
      } else {
        Check(got[i + 1] == expected[i], "swapped line differs");
      }
    }
  }
  Check(kvlfuzz::EntryCount(sandbox.Path()) == out.entriesBefore, "a temporary stayed behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kvlfuzz::Sandbox& sandbox = kvlfuzz::Sandbox::Get();
  sandbox.Reset();
  kvlfuzz::Fields fields(data, size);
  const auto flags = fields.Take<std::uint8_t>();
  const auto scale = fields.Take<float>();
  const auto [first, second] = kvlfuzz::SplitAtNul(fields.Rest());
  const bool swap = flags & 1, inPlace = flags & 2;
  const int outputKind = (flags >> 2) & 3;
  const rlim_t limit = static_cast<rlim_t>(flags >> 4) * 24;

  const std::string input = sandbox.File("in.obj");
  kvlfuzz::WriteFile(input, first);
  Target out;
  if (inPlace) {
    out.path = input;
  } else {
    switch (outputKind) {
      case 0:
        out.path = sandbox.File("out.obj");
        kvlfuzz::WriteFile(out.path, second);
        break;
      case 1:
        out.path = sandbox.File("new.obj");
        break;
      case 2:
        out.path = sandbox.File("folder");
        std::filesystem::create_directory(out.path);
        break;
      default:
        out.path = sandbox.File("missing/out.obj");
        break;
    }
  }
  out.before = kvlfuzz::ReadFile(out.path);
  out.entriesBefore = kvlfuzz::EntryCount(sandbox.Path());

  if (swap) {
    Swap(sandbox, first, out, input, limit);
  } else {
    Rescale(sandbox, first, out, input, scale, limit);
  }
  inOBJ.clear();
  return 0;
}
