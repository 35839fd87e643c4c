// The chooser's command line, its environment and the reading of its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/ChildEnvironment.h"
#include "platform/ChooserArguments.h"
#include "platform/ChosenEntries.h"
#include "platform/FakeChooserFixture.h"

namespace kp = kvl::platform;
using Env = std::vector<std::string>;

// GTK file filters match by case, so each letter becomes a bracket pair holding both its cases,
// while a digit such as the 4 in mp4 stands as it is.
TEST(ChooserArguments, PatternsMatchEveryLetterCase) {
  EXPECT_EQ(kp::CaseInsensitivePattern("obj"), "*.[oO][bB][jJ]");
  EXPECT_EQ(kp::CaseInsensitivePattern("kvl"), "*.[kK][vV][lL]");
  EXPECT_EQ(kp::CaseInsensitivePattern("mp4"), "*.[mM][pP]4");
}

TEST(ChooserArguments, SeparatorIsFreshAndCannotBeConfusedWithNameBytes) {
  const std::string a = kp::FreshSeparator();
  const std::string b = kp::FreshSeparator();
  EXPECT_NE(a, b);
  // One \x1e at each end around 32 hex digits makes 34 characters.
  ASSERT_EQ(a.size(), 34u);
  EXPECT_EQ(a.front(), '\x1e');
  EXPECT_EQ(a.back(), '\x1e');
  EXPECT_TRUE(std::all_of(a.begin() + 1, a.end() - 1,
                          [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }));
}

// A bar divides the filter's name from its patterns in zenity's --file-filter, so the extensions
// in the name are joined with ", " instead. The title is no such list and keeps its bar.
TEST(ChooserArguments, FilterNameHoldsNoBarAndStartFolderEndsInSlash) {
  kp::ChooserRequest r;
  r.program = "zenity";
  r.title = "Pick | choose";
  r.multiple = true;
  r.extensions = {"kvl", "obj"};
  r.startFolder = "/home/u/models";
  r.separator = "#";
  const Env expected = {"zenity",
                        "--file-selection",
                        "--modal",
                        "--multiple",
                        "--separator=#",
                        "--title=Pick | choose",
                        "--file-filter=kvl, obj files | *.[kK][vV][lL] *.[oO][bB][jJ]",
                        "--filename=/home/u/models/"};
  EXPECT_EQ(kp::ChooserArguments(r), expected);
  // An empty title or extension list drops its whole argument rather than passing an empty one,
  // and the root folder, which already ends in a slash, gets no second one.
  r.multiple = false;
  r.extensions.clear();
  r.startFolder = "/";
  r.title.clear();
  EXPECT_EQ(kp::ChooserArguments(r),
            (Env{"zenity", "--file-selection", "--modal", "--separator=#", "--filename=/"}));
}

// The lists are compared in order: a new LC_CTYPE goes at the end, and the entry it replaces is
// removed. LC_MESSAGES goes in the first case because LC_ALL was overriding it; left in, it would
// start to take effect. An empty LC_ALL counts as unset, so it may stay.
TEST(ChooserEnvironment, CharacterTypeBecomesUTF8AndOtherCategoriesStay) {
  struct Case {
    Env caller;
    Env expected;
  };
  const Case cases[] = {
      // LC_ALL hides everything else, so its value moves to LANG.
      {{"PATH=/bin", "LC_ALL=C", "LC_MESSAGES=de_DE"}, {"PATH=/bin", "LANG=C", "LC_CTYPE=C.UTF-8"}},
      {{"LANG=de_DE", "LC_MESSAGES=fr_FR"}, {"LANG=de_DE", "LC_MESSAGES=fr_FR", "LC_CTYPE=C.UTF-8"}},
      {{"LC_CTYPE=POSIX", "LANG=en_US.UTF-8"}, {"LANG=en_US.UTF-8", "LC_CTYPE=C.UTF-8"}},
      {{"LC_ALL=", "LANG=de_DE.ISO-8859-1"}, {"LC_ALL=", "LANG=de_DE.ISO-8859-1", "LC_CTYPE=C.UTF-8"}},
      {{}, {"LC_CTYPE=C.UTF-8"}},
      // Already UTF-8: untouched.
      {{"LANG=C", "LC_CTYPE=de_DE.utf8"}, {"LANG=C", "LC_CTYPE=de_DE.utf8"}},
      {{"LC_ALL=sr_RS.UTF-8@latin", "LC_CTYPE=C"}, {"LC_ALL=sr_RS.UTF-8@latin", "LC_CTYPE=C"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kp::ChooserEnvironment(c.caller, true), c.expected) << c.caller.size();
  }
  // Without a UTF-8 locale on the machine there is nothing better to offer.
  EXPECT_EQ(kp::ChooserEnvironment({"LC_ALL=C"}, false), Env{"LC_ALL=C"});
}

TEST(ChosenEntries, SplitsAtTheSeparatorOnly) {
  // The literal is in pieces because a hex escape takes every hex digit that follows: "\x1eab"
  // would be read as one escape, not as \x1e, a, b.
  const std::string sep =
      "\x1e"
      "ab"
      "\x1e";
  // No output and a bare line feed both mean no entries, not one entry with an empty name.
  EXPECT_EQ(kp::SplitChooserOutput("", sep), Env{});
  EXPECT_EQ(kp::SplitChooserOutput("\n", sep), Env{});
  EXPECT_EQ(kp::SplitChooserOutput("/a|b.obj\n", sep), Env{"/a|b.obj"});
  // Only the one line feed that ends the answer goes; one inside or at the
  // end of a name stays.
  EXPECT_EQ(kp::SplitChooserOutput("/x\n.obj" + sep + "/y.obj\n\n", sep), (Env{"/x\n.obj", "/y.obj\n"}));
  // A lone \x1e inside a name does not split it; only the whole separator does.
  EXPECT_EQ(kp::SplitChooserOutput("/a.obj" + sep + "/x|\x1e.obj" + sep + "/b.kvl", sep),
            (Env{"/a.obj", "/x|\x1e.obj", "/b.kvl"}));
}

TEST(ChosenEntries, KeepsOnlyExistingModelFiles) {
  kvltest::TempFolder dir;
  const std::vector<std::string> models = {"kvl", "obj"};
  // A folder is refused even with a model's extension, while a link to a regular file passes.
  std::filesystem::create_directory(dir.File("folder.obj"));
  std::filesystem::create_symlink(dir.Create("real.obj"), dir.File("link.obj"));
  struct Case {
    std::string path;
    bool kept;
  };
  // The last extension decides, in any letter case, so e.obj.txt fails, as does a file named just
  // "obj". The final path has a zero byte after a.obj: a C string would end there and name a file
  // that exists, yet the entry must be refused.
  const Case cases[] = {
      {dir.Create("a.obj"), true},
      {dir.Create("B.OBJ"), true},
      {dir.Create("c.KvL"), true},
      {dir.File("link.obj"), true},
      {dir.Create("d.txt"), false},
      {dir.Create("e.obj.txt"), false},
      {dir.Create("obj"), false},
      {dir.File("missing.obj"), false},
      {dir.File("folder.obj"), false},
      {"(null)", false},
      {"relative.obj", false},
      {"", false},
      {dir.File("a.obj") + std::string(1, '\0') + "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kp::IsAcceptableEntry(c.path, models), c.kept) << c.path;
  // With no filter any regular file will do.
  EXPECT_TRUE(kp::IsAcceptableEntry(dir.File("d.txt"), {}));
}
