// The exported commands on arbitrary arguments, as a host script could pass
// them, against host records a host could hand over. Byte 0 of an input
// shapes the host's records (see HostShape); the rest is up to eight calls
// separated by "\n--\n"; each call is
//   byte 0     bits 0-4 pick the command (modulo the 25 used here), bit 5
//              passes a null mem1, bit 6 a null context, bit 7 a null text
//   bytes 1-8  the value, any bit pattern (NaN and infinities included)
//   bytes 9-12 mem1Size; mem1 is allocated at exactly that many bytes
//   the rest   the text, then after a NUL the first bytes of mem1
// Every input starts from the same state: a small model loaded, a host mesh
// whose vertex count matches it, a small 32-bit host texture (each as byte 0
// alters them), and a private folder holding only model.obj, model.mtl and
// other.obj as the current directory. Texts and mem1 paths cannot leave
// that folder: slashes and ".." are replaced before the call.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/HostMeshRecords.h"
#include "obj/OBJModel.h"
#include "obj/OBJModelBlockSizes.h"
#include "obj/lean/LeanOBJ.h"
#include "plugin/Commands.h"
#include "plugin/HostRecords.h"
#include "plugin/PluginState.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Every command but GetOpenDialog, which shows a window.
constexpr KvlCommandFn kCommands[] = {
    Version,
    GetFilePath,
    ClearFileList,
    FileDelete,
    SetFolder,
    OpenFolder,
    GetFile,
    CloseFolder,
    ScaleOBJModel,
    SwapVertices,
    SetThumbnail,
    FreeOBJModel,
    FlipOBJModel,
    ReplaceOBJVertices,
    SetMesh3DInfo,
    GetMesh3DInfo,
    ExportOBJSmoothGroup,
    GetOBJSmoothGroupInfo,
    SaveTextureThumbnail,
    ExportOBJGroup,
    GetOBJInfo,
    SetMesh3DFromOBJGroup,
    SetMesh3DFromOBJSmoothGroup,
    LoadOBJFile,
    GetOBJGroupInfo,
};
constexpr std::size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);
static_assert(kCommandCount == 25);

constexpr std::size_t kMaxCalls = 8;
constexpr std::int32_t kLargestMem1 = 64 * 1024;
constexpr std::string_view kCallSeparator = "\n--\n";

// Six vertices in groups "a" and "b" with smoothing groups 1 and 2, and two
// faces in neither; "other.obj" has the same vertex count.
constexpr std::string_view kModel =
    "mtllib model.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
    "f 1 2 4\nf 2 5 4\n"
    "g a\ns 1\nusemtl skin\nf 1/1 2/2 5/3 4/1\n"
    "g b\ns 2\nf 2 3 6 5\ns off\nf 3 6 5\n";
constexpr std::string_view kMaterials = "newmtl skin\nKd 1 0.5 0.25\nmap_Kd skin.png\n";
constexpr std::string_view kOther = "v 5 5 5\nv 6 5 5\nv 7 5 5\nv 5 6 5\nv 6 6 5\nv 7 6 5\nf 1 2 3\n";
constexpr std::int32_t kVertexCount = 6;
constexpr std::int32_t kFaceCount = 5;

// Bits of byte 0: ways the host's records can differ from the plain case.
enum HostShape : std::uint8_t {
  kOneVertexMore = 1,      // the mesh has a vertex the model lacks
  kNarrowVertices = 2,     // vertex elements of 4 bytes instead of 8
  kWideFaces = 4,          // face elements of 8 bytes instead of 4
  kOfflineVertices = 8,    // the vertex block is not in memory
  kNarrowGroupNames = 16,  // polygroup entries of 4 bytes, unterminated
  kEightBitTexture = 32,   // 8 bits a pixel, the block sized for that
  kLargeTexture = 64,      // 45 x 29 pixels, so the halving runs
  kNoTextureData = 128,    // the pixel block's data is null
};

constexpr int kLargestTextureBytes = 45 * 29 * 4;

// The texture's bytes, 16 + 37 i for byte i: made once, since every input
// copies its texture from them (a loop over every byte would run per input).
const std::array<std::uint8_t, kLargestTextureBytes>& TexturePattern() {
  static const auto pattern = [] {
    std::array<std::uint8_t, kLargestTextureBytes> bytes{};
    for (int i = 0; i < kLargestTextureBytes; ++i) bytes[i] = static_cast<std::uint8_t>(16 + i * 37);
    return bytes;
  }();
  return pattern;
}

// The host's records for the current mesh and texture, every block exactly
// as large as its counts and element sizes say.
struct Host {
  HostMeshRecords mesh;
  ABMap bitmap{};
  AMem pixelStore{};
  std::unique_ptr<std::uint8_t[]> pixels;
  HostContext context{};

  explicit Host(std::uint8_t shape) {
    mesh.vertexAttribs.Fill(kVertexCount + ((shape & kOneVertexMore) ? 1 : 0),
                            (shape & kNarrowVertices) ? 4 : 8,
                            /*exact=*/true);
    if (shape & kOfflineVertices) mesh.vertexAttribs.memory.offlineCount = 1;
    mesh.faceAttribs.Fill(kFaceCount, (shape & kWideFaces) ? 8 : 4, /*exact=*/true);
    if (shape & kNarrowGroupNames) {
      mesh.groupTable.Fill(3, 4, /*exact=*/true);
      std::memcpy(mesh.groupTable.storage.data(), "torsleftarms", 12);
    } else {
      // Three polygroups of 16 bytes; the last name fills its entry, unterminated.
      mesh.groupTable.Fill(3, 16, /*exact=*/true);
      std::memcpy(mesh.groupTable.storage.data(),
                  "torso\0\0\0\0\0\0\0\0\0\0\0left arm\0\0\0\0\0\0\0\0"
                  "0123456789abcdef",
                  48);
    }
    for (HostMeshArray* a : {&mesh.pointDataA, &mesh.pointDataB, &mesh.subdivData, &mesh.attribDataB}) {
      a->Fill(0, 12, /*exact=*/true);
    }

    // Odd sides, so halving and thinning meet an odd last column and row; the
    // filter's cost is per pixel, and a larger texture reaches no other path.
    const int width = (shape & kLargeTexture) ? 45 : 9, height = (shape & kLargeTexture) ? 29 : 7;
    const int pixelBytes = (shape & kEightBitTexture) ? 1 : 4;
    const int bytes = width * height * pixelBytes;
    pixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    std::memcpy(pixels.get(), TexturePattern().data(), static_cast<std::size_t>(bytes));
    pixelStore.data = (shape & kNoTextureData) ? nullptr : pixels.get();
    bitmap.pixelStore = &pixelStore;
    bitmap.bitsPerPixel = pixelBytes * 8;
    bitmap.storedWidth = static_cast<std::int16_t>(width);
    bitmap.storedHeight = static_cast<std::int16_t>(height);

    context.currentMesh = &mesh.record;
    context.currentBitmap = &bitmap;
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
};

// No path can leave the current folder: no slash, no "..".
void KeepInsideFolder(std::span<char> text) {
  const std::string_view view(text.data(), text.size());
  for (std::size_t at = view.find('/'); at != std::string_view::npos; at = view.find('/', at)) text[at] = '_';
  for (std::size_t at = view.find(".."); at != std::string_view::npos; at = view.find("..", at))
    text[at] = '_';
}

// A thumbnail size the command would honour with a large buffer is brought
// down: sizes up to 64 pass unchanged, and so do sizes no thumbnail can have
// (from 2^27 on, a frame with any side the command accepts is above the
// 2^31 - 1 bytes it allows, and from 2^31 on the size itself is refused),
// so that refusal is reached too. The sizes between land below 64, on both
// sides of the 45 x 29 texture, so both shrinking and framing happen. The
// PSD written costs per pixel of the thumbnail, and no path of the command
// or the file writer depends on a size between 64 and the refused ones: with
// this texture every size above 45 is the same framing, only larger. The
// fuzzer, rewarded for longer loops, filled its corpus with thumbnails of
// 1024 squared, two thirds of a run's time, and then with sizes up to 256,
// most of the pixels written.
constexpr double kLargestThumbnail = 64.0;
constexpr double kReducedThumbnails = 64.0;
constexpr double kNoThumbnailFrom = 134217728.0;  // 2^27: 2^27 x 4 x 4 bytes is more than 2^31 - 1

double BoundedThumbnailSize(double value) {
  if (std::isfinite(value) && value > kLargestThumbnail && value < kNoThumbnailFrom) {
    return std::fmod(value, kReducedThumbnails);
  }
  return value;
}

// Every model the commands build (LoadOBJFile's, ReplaceOBJVertices')
// gets blocks of a few elements, and every write small slice buffers: the
// library's own sizes would make every load allocate and clear megabytes, and
// these models hold a handful of faces.
void UseSmallModelsAndBuffers() {
  static const bool set = [] {
    WavefrontOBJ::gOBJModelBlockSizes = {4, 3};
    kvlfuzz::UseSmallWriteBuffers();
    return true;
  }();
  (void)set;
}

// What changed in the sandbox folder since the last look, from an inotify
// watch for every change to the folder's entries (made, removed, renamed,
// written, attributes changed, a file closed after being open for writing),
// read without blocking; reading a file raises nothing. Most inputs leave the
// folder as they found it, and the rest touch an entry or two: emptying and
// refilling the whole folder every input took about a sixth of a run in
// system calls.
struct FolderChanges {
  bool any = false;
  // The watch cannot say which entries changed (its queue overflowed, or an
  // event concerned the folder itself): only a full set-up is sure.
  bool lostTrack = false;
  std::vector<std::string> names;  // every entry an event named, repeats included
};

class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), kChanges) < 0)
      kvlfuzz::Fail("cannot watch the sandbox");
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The events since the last call; the queue is empty afterwards.
  void Read(FolderChanges& changes) const {
    changes.any = changes.lostTrack = false;
    changes.names.clear();
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n > 0) {
        Parse(events, static_cast<std::size_t>(n), changes);
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else if (n == 0 || errno != EINTR) {
        kvlfuzz::Fail("cannot read the sandbox watch");
      }
    }
  }

 private:
  static void Parse(const char* events, std::size_t size, FolderChanges& changes) {
    changes.any = true;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      const char* name = events + at + sizeof event;
      at += sizeof event + event.len;
      if (event.len == 0 ||
          (event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        changes.lostTrack = true;
      } else {
        changes.names.emplace_back(name, ::strnlen(name, event.len));
      }
    }
  }

  static constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                            IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
  int fd_ = -1;
};

struct FixtureFile {
  std::string_view name;
  std::string_view text;
};
constexpr FixtureFile kFixtureFiles[] = {
    {"model.obj", kModel}, {"model.mtl", kMaterials}, {"other.obj", kOther}};

void WriteFixture(const kvlfuzz::Sandbox& sandbox, const FixtureFile& file) {
  kvlfuzz::WriteFile(sandbox.File(file.name), file.text);
}

// One entry an event named back to how inputs find it: a fixture file made
// again, anything else removed (it may be gone already, or be a folder).
void RestoreEntry(const kvlfuzz::Sandbox& sandbox, const std::string& name) {
  const std::string path = sandbox.File(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  for (const FixtureFile& file : kFixtureFiles) {
    if (file.name == name) WriteFixture(sandbox, file);
  }
}

// The folder holds the three files with their texts and nothing else.
bool FolderIsAsInputsFindIt(const kvlfuzz::Sandbox& sandbox) {
  if (kvlfuzz::EntryCount(sandbox.Path()) != std::size(kFixtureFiles)) return false;
  return std::all_of(std::begin(kFixtureFiles), std::end(kFixtureFiles), [&sandbox](const FixtureFile& file) {
    const std::optional<std::string> text = kvlfuzz::ReadFile(sandbox.File(file.name));
    return text && *text == file.text;
  });
}

// The folder as every input starts: the three files and nothing else. Only
// the entries the watch saw change are set up again (all of them when it
// lost track), so no input sees what an earlier one left. The first inputs
// of a run (every committed seed in a replay) and one in a thousand after
// them check the whole folder, so a change the watch missed is a failure.
void PrepareFolder(const kvlfuzz::Sandbox& sandbox) {
  static const FolderWatch watch(sandbox.Path());
  static FolderChanges changes;
  static bool prepared = false;
  watch.Read(changes);
  if (!prepared || changes.lostTrack) {
    sandbox.Reset();
    for (const FixtureFile& file : kFixtureFiles) WriteFixture(sandbox, file);
  } else if (changes.any) {
    std::sort(changes.names.begin(), changes.names.end());
    changes.names.erase(std::unique(changes.names.begin(), changes.names.end()), changes.names.end());
    for (const std::string& name : changes.names) RestoreEntry(sandbox, name);
  }
  watch.Read(changes);  // the events of the set-up itself
  prepared = true;
  static std::uint64_t inputs = 0;
  if (++inputs <= 64 || inputs % 1024 == 0) {
    kvlfuzz::Check(FolderIsAsInputsFindIt(sandbox), "the sandbox folder was not set up again");
    watch.Read(changes);  // reading raises no event; drained all the same
  }
}

// The sandbox folder, kept open: returning to it after each call (SetFolder
// may leave it) then needs no walk of its path.
int SandboxFolder(const kvlfuzz::Sandbox& sandbox) {
  static const int fd = [&sandbox] {
    const int opened = ::open(sandbox.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) kvlfuzz::Fail("cannot open the sandbox");
    return opened;
  }();
  return fd;
}

void ReturnToSandbox(const kvlfuzz::Sandbox& sandbox) {
  if (::fchdir(SandboxFolder(sandbox)) != 0) kvlfuzz::Fail("cannot return to the sandbox");
}

void ResetLibrary(Host& host, const kvlfuzz::Sandbox& sandbox) {
  CloseFolder(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  ClearFileList(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  SetMesh3DInfo("maskValue", 0, nullptr, 0, nullptr, 0, &host.context);
  gThumbnailWidth = 0;
  gThumbnailHeight = 0;
  inOBJ.clear();
  PrepareFolder(sandbox);
  // Loaded through the command, with the few-element blocks the target sets
  // (UseSmallModelsAndBuffers).
  FreeOBJModel(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  kvlfuzz::Check(LoadOBJFile("model.obj", 0, nullptr, 0, nullptr, 0, nullptr) > 0, "model not loaded");
}

volatile float gResults = 0;

void RunCall(std::string_view call, Host& host, const kvlfuzz::Sandbox& sandbox) {
  kvlfuzz::Fields fields(call);
  const auto op = fields.Take<std::uint8_t>();
  double value = fields.Take<double>();
  std::int32_t mem1Size = fields.Take<std::int32_t>();
  const auto [textPart, mem1Part] = kvlfuzz::SplitAtNul(fields.Rest());

  const KvlCommandFn command = kCommands[(op & 0x1F) % kCommandCount];
  if (command == SaveTextureThumbnail || command == SetThumbnail) value = BoundedThumbnailSize(value);

  std::string text(textPart);
  KeepInsideFolder(text);

  if (mem1Size > kLargestMem1) mem1Size %= kLargestMem1 + 1;
  const std::size_t blockSize = mem1Size > 0 ? static_cast<std::size_t>(mem1Size) : 0;
  // Every byte is written below: as many of the input's bytes as fit, kept
  // inside the folder where they are, then 'x' to the end.
  auto block = std::make_unique_for_overwrite<char[]>(blockSize);
  const std::size_t given = std::min(blockSize, mem1Part.size());
  if (given > 0) std::memcpy(block.get(), mem1Part.data(), given);  // an empty part may have no bytes at all
  KeepInsideFolder(std::span<char>(block.get(), given));
  std::memset(block.get() + given, 'x', blockSize - given);

  char* mem1 = (op & 0x20) ? nullptr : block.get();
  HostContext* ctx = (op & 0x40) ? nullptr : &host.context;
  const char* textArg = (op & 0x80) ? nullptr : text.c_str();
  gResults = gResults + command(textArg, value, mem1, mem1Size, nullptr, 0, ctx);
  ReturnToSandbox(sandbox);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kvlfuzz::Sandbox& sandbox = kvlfuzz::Sandbox::Get();
  ReturnToSandbox(sandbox);
  std::string_view calls(reinterpret_cast<const char*>(data), size);
  const auto shape = static_cast<std::uint8_t>(calls.empty() ? 0 : calls[0]);
  if (!calls.empty()) calls.remove_prefix(1);
  Host host(shape);
  UseSmallModelsAndBuffers();
  ResetLibrary(host, sandbox);

  for (std::size_t n = 0; n < kMaxCalls && !calls.empty(); ++n) {
    const std::size_t end = calls.find(kCallSeparator);
    RunCall(calls.substr(0, end), host, sandbox);
    if (end == std::string_view::npos) break;
    calls.remove_prefix(end + kCallSeparator.size());
  }
  FreeOBJModel(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  CloseFolder(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  inOBJ.clear();
  return 0;
}
