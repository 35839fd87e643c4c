// Where kvlhost finds the plug-in without --plugin: beside itself, then in
// the library folder relative to its own folder, as an install lays them out;
// and what it says when the search fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/Plugin.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// kvlhost --version run from /, from a copy of kvlhost at programFolder. The
// built kvlhost's RUNPATH names the build folder, so the loader would bring
// in the build's library beside the copy the search finds, two copies whose
// globals clash; LD_LIBRARY_PATH points the loader at loaderFolder instead,
// as an install's RUNPATH ($ORIGIN/../lib...) does.
std::string VersionFrom(const std::string& programFolder, const std::string& loaderFolder) {
  const kvltest::CommandOutput run =
      kvltest::RunCommand("cd / && LD_LIBRARY_PATH=" + kvltest::ShellQuote(loaderFolder) + " " +
                          kvltest::ShellQuote(programFolder + "/kvlhost") + " --version 2>&1");
  return run.out;
}

// A copy laid out as an install finds the library of its own tree, and one
// beside it before that.
TEST(PluginSearch, BesideTheProgramFirstThenTheInstalledLibraryFolder) {
  const kvltest::TempFolder tree("plugin-search");
  const fs::path bin = fs::path(tree.path()) / KVL_TEST_INSTALL_BINDIR;
  const fs::path lib = fs::path(tree.path()) / KVL_TEST_INSTALL_LIBDIR;
  fs::create_directories(bin);
  fs::create_directories(lib);
  fs::copy_file(KVL_HOST_PATH, bin / "kvlhost");
  fs::copy_file(KVL_PLUGIN_PATH, lib / KVL_PLUGIN_FILE_NAME);
  EXPECT_EQ(VersionFrom(bin, lib), "kvlhost " KVL_VERSION_TEXT "\nlibrary " KVL_VERSION_TEXT " (" +
                                       (lib / KVL_PLUGIN_FILE_NAME).string() + ")\n");

  fs::copy_file(KVL_PLUGIN_PATH, bin / KVL_PLUGIN_FILE_NAME);
  EXPECT_EQ(VersionFrom(bin, bin), "kvlhost " KVL_VERSION_TEXT "\nlibrary " KVL_VERSION_TEXT " (" +
                                       (bin / KVL_PLUGIN_FILE_NAME).string() + ")\n");
}

TEST(PluginSearch, TheTwoPlacesFollowTheInstallLayout) {
  const std::string root = "/opt/kvl/";
  const std::vector<std::string> places = PluginSearchPlaces(root + KVL_TEST_INSTALL_BINDIR + "/");
  const std::vector<std::string> expected = {root + KVL_TEST_INSTALL_BINDIR + "/" + KVL_PLUGIN_FILE_NAME,
                                             root + KVL_TEST_INSTALL_LIBDIR + "/" + KVL_PLUGIN_FILE_NAME};
  EXPECT_EQ(places, expected);
  EXPECT_TRUE(PluginSearchPlaces("").empty());
}

TEST(PluginSearch, AFailedSearchNamesEveryPlaceAndAnUnloadableFileIsNotPassedOver) {
  const kvltest::TempFolder tree("plugin-search");
  const std::string beside = tree.File("bin/libnothing.so.1");
  const std::string installed = tree.File("lib/libnothing.so.1");
  PluginLibrary plugin;
  std::string error;
  EXPECT_FALSE(OpenFirstPlugin(plugin, {beside, installed}, "libkvl-nowhere.so.1", error));
  EXPECT_EQ(plugin.handle, nullptr);
  EXPECT_NE(error.find("libkvl-nowhere.so.1 not found: looked at " + beside + ", " + installed +
                       ", then through the system's library search"),
            std::string::npos)
      << error;

  // A file where the library should be that is not one: its own error, not
  // the next place's library.
  fs::create_directories(tree.File("bin"));
  const std::string broken = tree.Create("bin/libnothing.so.1", "not a library");
  EXPECT_FALSE(OpenFirstPlugin(plugin, {broken, KVL_PLUGIN_PATH}, "libkvl-nowhere.so.1", error));
  EXPECT_EQ(plugin.handle, nullptr);
  EXPECT_NE(error.find(broken), std::string::npos) << error;
  // The first place that has a file is the one taken, wherever it stands.
  const std::string later = tree.Create("later.so.1", "not a library either");
  EXPECT_FALSE(OpenFirstPlugin(plugin, {installed, later, broken}, "libkvl-nowhere.so.1", error));
  EXPECT_NE(error.find(later), std::string::npos) << error;
  EXPECT_EQ(error.find(broken), std::string::npos) << error;
}

}  // namespace
