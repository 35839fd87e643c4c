// A host linked against the library, as a host author builds one with g++
// (g++ host.cpp -lkvlbridge), reads and writes the library's exported globals
// in place: every value a library call writes is the value the host reads,
// and every value the host writes is the value the next library call reads.
// g++ gives such a host its own copy of each global it uses (a copy
// relocation); the library must use that copy too, not one of its own.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/write/PSDLayerTemplates.h"
#include "geometry/Var.h"
#include "obj/OBJBasic.h"
#include "obj/OBJModel.h"
#include "obj/lean/LeanOBJ.h"
#include "plugin/Commands.h"
#include "plugin/FileCommands.h"
#include "plugin/HostRecords.h"
#include "plugin/PluginState.h"
#include "support/TestFiles.h"
#include "system/SysFile.h"
#include "system/SysMemory.h"

// This program loads a second copy of the library beside the linked one
// (LinkedHost.ASecondCopy...); the sanitizer build would report the globals
// the two define alike as a one-definition fault, which is the case under
// test. Globals of one name and different sizes are still reported.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks for this name
extern "C" const char* __asan_default_options() { return "detect_odr_violation=1"; }

namespace {

float Call(KvlCommandFn command, const char* text, double value = 0.0, char* mem1 = nullptr,
           std::int32_t mem1Size = 0, HostContext* ctx = nullptr) {
  return command(text, value, mem1, mem1Size, nullptr, 0, ctx);
}

// The exported globals that change while the library runs; each has a test
// below in which the library writes it and the host reads it back, and, where
// the library reads it, the other way round.
const std::set<std::string> kWritable = {
    "_AVar_Initialization_counter",
    "gAVarTrackCount",
    "gFVarTrackCount",
    "gAllocatedMem",
    "gMemAllocationFailed",
    "gMem_SkipNExtErrorMessage",
    "_fileSpec",
    "_openFilesCount",
    "gIncompleteSaveCount",
    "gOBJModel",
    "gThumbnailWidth",
    "gThumbnailHeight",
    "docList",
    "answer",
    "folder",
    "inOBJ",
    "_psdHeaderTamplate",
};

// The read-only ones, with the host's view of them.
struct ReadOnly {
  const void* host;
  std::size_t size;
};
const std::map<std::string, ReadOnly> kReadOnly = {
    {"WavefrontOBJ::gNullFace", {&WavefrontOBJ::gNullFace, sizeof WavefrontOBJ::gNullFace}},
    {"WavefrontOBJ::gZeroLinks", {&WavefrontOBJ::gZeroLinks, sizeof WavefrontOBJ::gZeroLinks}},
    {"WavefrontOBJ::gZeroVector", {&WavefrontOBJ::gZeroVector, sizeof WavefrontOBJ::gZeroVector}},
    {"layer0extraData", {layer0extraData.data(), layer0extraData.size()}},
    {"layer1extraData", {layer1extraData.data(), layer1extraData.size()}},
    {"layer2extraData", {layer2extraData.data(), layer2extraData.size()}},
    {"resourceData", {resourceData.data(), resourceData.size()}},
    {"sAdjLayerInfo", {sAdjLayerInfo.data(), sAdjLayerInfo.size()}},
};

struct DataSymbol {
  std::string mangled;
  std::string name;  // demangled
};

// The data objects the built library defines and exports (nm type letters
// of data: B, D, G, R, S, V, u). The sanitizer build's "__odr_asan."
// indicators stand for globals listed under their own names.
std::vector<DataSymbol> ExportedData() {
  const auto listing = [](const char* options) {
    const kvltest::CommandOutput nm = kvltest::RunCommand(std::string("nm -D -p --defined-only ") + options +
                                                          " " + kvltest::ShellQuote(KVL_PLUGIN_PATH));
    EXPECT_EQ(nm.status, 0);
    return kvltest::Lines(nm.out);
  };
  const std::vector<std::string> mangled = listing("");
  const std::vector<std::string> demangled = listing("-C");
  EXPECT_EQ(mangled.size(), demangled.size());
  std::vector<DataSymbol> symbols;
  for (std::size_t i = 0; i < mangled.size() && i < demangled.size(); ++i) {
    // "<address> <type> <name>"
    const std::size_t at = mangled[i].find(' ');
    if (at == std::string::npos || mangled[i].size() < at + 3) continue;
    if (std::string_view("BDGRSVu").find(mangled[i][at + 1]) == std::string_view::npos) continue;
    DataSymbol symbol{mangled[i].substr(at + 3), demangled[i].substr(demangled[i].find(' ') + 3)};
    if (symbol.name.rfind("__odr_asan", 0) == 0) continue;
    symbols.push_back(symbol);
  }
  return symbols;
}

TEST(LinkedHost, EveryExportedGlobalHasACaseHere) {
  const std::vector<DataSymbol> exported = ExportedData();
  std::set<std::string> names;
  for (const DataSymbol& symbol : exported) {
    names.insert(symbol.name);
    EXPECT_TRUE(kWritable.count(symbol.name) + kReadOnly.count(symbol.name) == 1)
        << symbol.name << " is exported but not checked here";
  }
  for (const std::string& name : kWritable) EXPECT_EQ(names.count(name), 1u) << name << " is not exported";
  for (const auto& [name, view] : kReadOnly) EXPECT_EQ(names.count(name), 1u) << name << " is not exported";
}

// Read-only data never changes after loading: the host's copy holds the
// library's built-in contents byte for byte.
TEST(LinkedHost, ReadOnlyDataHoldsTheLibrarysContents) {
  void* library = dlopen(KVL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the library is linked, so it is loaded: " << dlerror();
  for (const DataSymbol& symbol : ExportedData()) {
    const auto view = kReadOnly.find(symbol.name);
    if (view == kReadOnly.end()) continue;
    // Looked up in the library itself, this is its own definition.
    const void* own = dlsym(library, symbol.mangled.c_str());
    ASSERT_NE(own, nullptr) << symbol.name;
    EXPECT_EQ(std::memcmp(own, view->second.host, view->second.size), 0) << symbol.name;
  }
  dlclose(library);
}

TEST(LinkedHost, AllocationFlagAndCounter) {
  gMemAllocationFailed = false;
  EXPECT_EQ(MY_MEM_MALLOC(-1, "linked host"), nullptr);
  EXPECT_TRUE(gMemAllocationFailed);  // a failure the host can see

  gMemAllocationFailed = false;
  gMem_SkipNExtErrorMessage = true;
  gAllocatedMem = 1000;
  void* block = MY_MEM_MALLOC(24, "linked host");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(gAllocatedMem, 1024);  // added to the count the host set
  EXPECT_FALSE(gMem_SkipNExtErrorMessage);
  EXPECT_FALSE(gMemAllocationFailed);
  MY_MEM_FREE(block);
}

TEST(LinkedHost, NumberModuleCounters) {
  _AVar_Initialization_counter = 41;
  EXPECT_EQ(AVar_Initialize(), 0);
  EXPECT_EQ(_AVar_Initialization_counter, 42);
  AVar_Destroy();
  EXPECT_EQ(_AVar_Initialization_counter, 41);

  gAVarTrackCount = 9;
  gFVarTrackCount = 99;
  EXPECT_EQ(AVar_TrackImmidiateMath(), 10);
  EXPECT_EQ(FVar_TrackImmidiateMath(), 100);
  EXPECT_EQ(gAVarTrackCount, 10);
  EXPECT_EQ(gFVarTrackCount, 100);
  AVar_ResetTracking();
  EXPECT_EQ(gAVarTrackCount, 0);
  EXPECT_EQ(gFVarTrackCount, 0);
}

TEST(LinkedHost, FileTableAndItsCounts) {
  const kvltest::TempFolder dir("kvl-linked");
  const std::string path = dir.Create("a.txt", "abc");
  const std::int32_t before = _openFilesCount;
  gIncompleteSaveCount = 1;
  void* file = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  EXPECT_EQ(_openFilesCount, before + 1);
  // A handle is a record of the table the host sees.
  auto* spec = static_cast<FileSpec*>(file);
  ASSERT_TRUE(spec >= _fileSpec && spec < _fileSpec + kFileSpecCount);
  EXPECT_TRUE(spec->isOpen);
  EXPECT_GT(spec->accessRef, 0);

  _openFilesCount = 50;
  Sys_FileClose(file, false);
  EXPECT_EQ(_openFilesCount, 49);  // taken from the count the host set
  EXPECT_FALSE(spec->isOpen);
  _openFilesCount = before;
}

TEST(LinkedHost, ThumbnailSizes) {
  ASSERT_EQ(Call(SetThumbnail, "width", 321.0), 0.0f);
  ASSERT_EQ(Call(SetThumbnail, "height", 123.0), 0.0f);
  EXPECT_EQ(gThumbnailWidth, 321);
  EXPECT_EQ(gThumbnailHeight, 123);

  // The thumbnail takes the sizes the host set: a 16 x 16 texture to 8 x 4.
  std::vector<std::uint8_t> pixels(std::size_t{16} * 16 * 4, 0x80);
  AMem store{};
  store.data = pixels.data();
  ABMap texture{};
  texture.storedWidth = 16;
  texture.storedHeight = 16;
  texture.pixelStore = &store;
  texture.bitsPerPixel = 32;
  HostContext ctx{};
  ctx.currentBitmap = &texture;
  gThumbnailWidth = 8;
  gThumbnailHeight = 4;
  const kvltest::TempFolder dir("kvl-linked");
  ASSERT_EQ(Call(SaveTextureThumbnail, dir.NewFile("t.psd").c_str(), 0.0, nullptr, 0, &ctx), 0.0f);
  const kvltest::Bytes file = kvltest::ReadBytes(dir.File("t.psd"));
  ASSERT_GE(file.size(), 26u);
  EXPECT_EQ(file[17], 4);  // rows, big-endian at 14
  EXPECT_EQ(file[21], 8);  // columns at 18
  EXPECT_EQ(file[14] | file[15] | file[16] | file[18] | file[19] | file[20], 0);
}

TEST(LinkedHost, CurrentModelAndLeanLines) {
  const kvltest::TempFolder dir("kvl-linked");
  const std::string model = dir.Create("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_EQ(Call(LoadOBJFile, model.c_str()), 1.0f);
  ASSERT_NE(gOBJModel, nullptr);
  EXPECT_EQ(gOBJModel->vertices->count, 3u);
  WavefrontOBJ::OBJModel* const loaded = gOBJModel;
  gOBJModel = nullptr;
  EXPECT_EQ(Call(GetOBJInfo, "vertexCount"), 0.0f);  // no model, as the host says
  gOBJModel = loaded;
  EXPECT_EQ(Call(GetOBJInfo, "vertexCount"), 3.0f);
  EXPECT_EQ(Call(FreeOBJModel, nullptr), 0.0f);
  EXPECT_EQ(gOBJModel, nullptr);

  ASSERT_TRUE(LeanReadOBJ(model.c_str(), 2.0f));
  EXPECT_EQ(inOBJ.size(), 5u);  // a comment line, then the file's four
  // The library writes the lines the host left: the comment line only.
  inOBJ.used = inOBJ.text().find('\n') + 1;
  const std::string comment(inOBJ.text());
  const std::string out = dir.File("out.obj");
  ASSERT_TRUE(LeanWriteOBJ(out.c_str()));
  EXPECT_EQ(kvltest::ReadText(out), comment);
  EXPECT_TRUE(inOBJ.empty());
}

TEST(LinkedHost, OpenFolder) {
  const kvltest::TempFolder opened("kvl-linked");
  const kvltest::TempFolder other("kvl-linked");
  opened.Create("first.obj", "");
  other.Create("second.obj", "");
  ASSERT_EQ(Call(OpenFolder, opened.path().c_str()), 0.0f);
  ASSERT_NE(folder, nullptr);
  DIR* const own = folder;
  DIR* const hosts = opendir(other.path().c_str());
  ASSERT_NE(hosts, nullptr);
  folder = hosts;  // GetFile lists the folder the host put there
  std::set<std::string> names;
  char name[256];
  for (float status; (status = Call(GetFile, nullptr, 0.0, name, sizeof name)) != -3.0f;) {
    ASSERT_EQ(status, 0.0f);
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "second.obj"}));
  folder = own;
  EXPECT_EQ(Call(CloseFolder, nullptr), 0.0f);
  EXPECT_EQ(folder, nullptr);
  closedir(hosts);
}

// Sets an environment variable for one scope (null: unset) and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str()); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The open dialog, answered by the test suite's fake chooser under the name
// of the desktop's own, found first on the PATH.
TEST(LinkedHost, DialogSelectionAndAnswer) {
  const kvltest::TempFolder bin("kvl-linked");
  const kvltest::TempFolder entries("kvl-linked");
  const kvltest::TempFolder models("kvl-linked");
  ASSERT_EQ(
      symlink((std::string(KVL_FIXTURES) + "/platform/fake-chooser").c_str(), bin.File("zenity").c_str()), 0);
  const std::string chosen[] = {models.Create("a.obj", ""), models.Create("b.obj", "")};
  entries.Create("0000", chosen[0]);
  entries.Create("0001", chosen[1]);
  const char* path = std::getenv("PATH");
  const ScopedEnv searchPath("PATH", (bin.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str());
  const ScopedEnv display("DISPLAY", ":kvl-fake");
  const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const ScopedEnv list("FAKE_CHOOSER_ENTRIES", entries.path().c_str());
  {
    const ScopedEnv mode("FAKE_CHOOSER_MODE", "choose");
    ASSERT_EQ(Call(GetOpenDialog, nullptr), 2.0f);
  }
  ASSERT_NE(docList.dataHandle, nullptr);
  const kvl::platform::DescList selection = docList;
  char mem1[256];
  docList = kvl::platform::DescList{};  // the list as the host says: empty
  EXPECT_NE(Call(GetFilePath, nullptr, 1.0, mem1, sizeof mem1), 0.0f);
  docList = selection;
  ASSERT_EQ(Call(GetFilePath, nullptr, 2.0, mem1, sizeof mem1), 0.0f);
  EXPECT_EQ(std::string(mem1), chosen[1]);
  EXPECT_EQ(Call(ClearFileList, nullptr), 0.0f);
  EXPECT_EQ(docList.dataHandle, nullptr);

  // A cancelled dialog gives the answer the host set.
  const ScopedEnv mode("FAKE_CHOOSER_MODE", "cancel");
  answer = 7.5f;
  EXPECT_EQ(Call(GetOpenDialog, nullptr), 7.5f);
  answer = 0.0f;
}

// A second copy of the library in the same process (a plug-in loaded from
// another path than the linked library) shares the first one's globals. Its
// writes are seen, and neither its unloading nor the end of the process
// releases a global twice: the exported globals need no destruction.
TEST(LinkedHost, ASecondCopyOfTheLibrarySharesItsGlobalsAndEndsCleanly) {
  const kvltest::TempFolder dir("kvl-linked");
  const std::string copy = dir.File("copy.so");
  std::filesystem::copy_file(KVL_PLUGIN_PATH, copy);
  void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(second, nullptr) << dlerror();
  using LeanRead = bool (*)(const char*, float);
  using FileOpen = void* (*)(const char*, bool);
  using FileClose = void (*)(void*, bool);
  const auto leanRead = reinterpret_cast<LeanRead>(dlsym(second, "_Z11LeanReadOBJPKcf"));
  const auto fileOpen = reinterpret_cast<FileOpen>(dlsym(second, "_Z12Sys_FileOpenPKcb"));
  const auto fileClose = reinterpret_cast<FileClose>(dlsym(second, "_Z13Sys_FileClosePvb"));
  ASSERT_TRUE(leanRead != nullptr && fileOpen != nullptr && fileClose != nullptr);
  ASSERT_NE(reinterpret_cast<void*>(leanRead), reinterpret_cast<void*>(&LeanReadOBJ));  // another copy

  // A path too long for a string's own buffer, so that a record of the
  // table would hold a block of memory if it could.
  const std::string model = dir.Create(std::string(100, 'm') + ".obj", "v 1 2 3\n");
  ASSERT_TRUE(leanRead(model.c_str(), 2.0f));
  EXPECT_EQ(inOBJ.size(), 2u);  // the copy filled the linked library's lines
  void* file = fileOpen(model.c_str(), false);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file >= static_cast<void*>(_fileSpec) && file < static_cast<void*>(_fileSpec + kFileSpecCount));
  fileClose(file, false);
  dlclose(second);
  // The lines are still there, and released once, by their owner's call.
  EXPECT_EQ(inOBJ.size(), 2u);
  inOBJ.clear();
}

TEST(LinkedHost, PSDHeaderTemplate) {
  const kvltest::TempFolder dir("kvl-linked");
  const std::string path = dir.File("h.psd");
  ABitMap map;
  ASSERT_NE(map.Allocate(5, 3, 32), nullptr);
  map.ClearBuffer();
  std::memcpy(_psdHeaderTamplate.signature, "XXXX", 4);
  _psdHeaderTamplate.version = 7;
  ASSERT_EQ(map.SavePSD(dir.NewFile("h.psd").c_str(), false, 0), 0);
  map.Free();
  EXPECT_EQ(std::memcmp(_psdHeaderTamplate.signature, "8BPS", 4), 0);
  EXPECT_EQ(+_psdHeaderTamplate.version, 1);

  // The first file read is recorded in the template.
  _psdHeaderTamplate.rows = 0;
  _psdHeaderTamplate.columns = 0;
  ABitMap read;
  ASSERT_EQ(read.LoadPSD(path.c_str(), false, nullptr), 0);
  read.Free();
  // The header is packed: its fields are read by value, never by reference.
  EXPECT_EQ(+_psdHeaderTamplate.rows, 3u);
  EXPECT_EQ(+_psdHeaderTamplate.columns, 5u);
  EXPECT_EQ(+_psdHeaderTamplate.channels, 3);
}

}  // namespace
