// A host that defines names the library also exports (its globals `answer`,
// `folder`, `docList`, `gThumbnailWidth`) and exports them itself, loads the
// library with dlopen, and checks that the library's commands still work on
// the library's own globals: the host's keep their values, and the library's
// change.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "plugin/Commands.h"
#include "support/TestFiles.h"

// The host's own globals, of the same names; the poison values would make a
// library that took them for its own fail or crash.
float answer = 1234.5f;
// NOLINTNEXTLINE(performance-no-int-to-ptr): a poison address, never dereferenced
DIR* folder = reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(0x5a5a5a50));
unsigned char docList[64];
std::int32_t gThumbnailWidth = -77;

namespace {

class HostGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(docList, 0x5a, sizeof docList);
    library_ = dlopen(KVL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }
  float Call(const char* command, const char* text, double value = 0.0, char* mem1 = nullptr,
             std::int32_t mem1Size = 0) {
    auto fn = reinterpret_cast<KvlCommandFn>(dlsym(library_, command));
    EXPECT_NE(fn, nullptr) << command;
    return fn != nullptr ? fn(text, value, mem1, mem1Size, nullptr, 0, nullptr) : -99.0f;
  }
  void* Own(const char* name) { return dlsym(library_, name); }

  void* library_ = nullptr;
};

TEST_F(HostGlobals, TheLibraryDefinesItsOwn) {
  for (const auto& [name, host] : {std::pair<const char*, void*>{"answer", &answer},
                                   {"folder", &folder},
                                   {"docList", &docList},
                                   {"gThumbnailWidth", &gThumbnailWidth}}) {
    void* own = Own(name);
    EXPECT_NE(own, nullptr) << name;
    EXPECT_NE(own, host) << name;
  }
}

TEST_F(HostGlobals, FolderCommandsUseTheLibrarysFolder) {
  kvltest::TempFolder dir;
  DIR* const hostFolder = folder;
  EXPECT_EQ(Call("GetFile", nullptr), -1.0f);  // no folder open in the library
  ASSERT_EQ(Call("OpenFolder", dir.path().c_str()), 0.0f);
  EXPECT_EQ(folder, hostFolder);
  char mem1[256] = {};
  EXPECT_EQ(Call("GetFile", nullptr, 0.0, mem1, sizeof mem1), 0.0f);
  EXPECT_TRUE(std::string(mem1) == "." || std::string(mem1) == "..") << mem1;
  EXPECT_EQ(Call("CloseFolder", nullptr), 0.0f);
  EXPECT_EQ(folder, hostFolder);
}

TEST_F(HostGlobals, FileListAndThumbnailCommandsLeaveTheHostsValues) {
  unsigned char before[sizeof docList];
  std::memcpy(before, docList, sizeof docList);
  EXPECT_EQ(Call("ClearFileList", nullptr), 0.0f);
  EXPECT_EQ(std::memcmp(before, docList, sizeof docList), 0);

  ASSERT_EQ(Call("SetThumbnail", "width", 7.0), 0.0f);
  EXPECT_EQ(gThumbnailWidth, -77);
  EXPECT_EQ(*static_cast<std::int32_t*>(Own("gThumbnailWidth")), 7);
  ASSERT_EQ(Call("SetThumbnail", "width", 0.0), 0.0f);
  EXPECT_EQ(answer, 1234.5f);
}

}  // namespace
