// A host that loads the library with dlopen and itself defines and exports
// names the library exports: a global (gThumbnailWidth) and the functions a
// command calls inside the library (LeanReadOBJ, LeanWriteOBJ). The library's
// calls stay bound to its own functions, so the host's cannot change what a
// command does; its globals are bound as ordinary data, so a host global of
// the same name is the one the library uses, and host and library never see
// two values of one global.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "obj/lean/LeanOBJ.h"
#include "plugin/Commands.h"
#include "support/TestFiles.h"

// The sanitizer build reports a global defined both here and in the library
// as a one-definition violation; here it is the case under test. Globals of
// one name and different sizes are still reported.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks for this name
extern "C" const char* __asan_default_options() { return "detect_odr_violation=1"; }

// The host's own definitions of library names.
std::int32_t gThumbnailWidth = -77;
int sHostLeanCalls = 0;
bool LeanReadOBJ(const char*, float) {
  ++sHostLeanCalls;
  return false;
}
bool LeanWriteOBJ(const char*) {
  ++sHostLeanCalls;
  return false;
}

namespace {

class HostGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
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

  void* library_ = nullptr;
};

TEST_F(HostGlobals, CommandsCallTheLibrarysOwnFunctions) {
  kvltest::TempFolder dir;
  const std::string in = dir.Create("in.obj", "v 1 2 3\nf 1 1 1\n");
  std::string out = dir.File("out.obj");
  out.resize(256, '\0');
  EXPECT_EQ(Call("ScaleOBJModel", in.c_str(), 2.0, out.data(), static_cast<std::int32_t>(out.size())), 0.0f);
  EXPECT_EQ(sHostLeanCalls, 0);
  EXPECT_NE(kvltest::ReadText(dir.File("out.obj")).find("v 2 4 6"), std::string::npos);
}

TEST_F(HostGlobals, AGlobalTheHostDefinesIsTheOneTheLibraryUses) {
  ASSERT_EQ(Call("SetThumbnail", "width", 7.0), 0.0f);
  EXPECT_EQ(gThumbnailWidth, 7);
  ASSERT_EQ(Call("SetThumbnail", "width", 0.0), 0.0f);
  EXPECT_EQ(gThumbnailWidth, 0);
}

}  // namespace
