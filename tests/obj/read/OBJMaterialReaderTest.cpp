// Reading MTL libraries and looking materials up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "tests/obj/OBJTestSupport.h"

using namespace WavefrontOBJ;
using kvltest::TempFolder;
using objtest::Fixture;

namespace {

// Reads a library into a list it owns.
struct LibraryRead {
  OBJModel model{true};
  // The reader fills this with raw pointers that the destructor deletes, so tests must not delete
  // an entry and a LibraryRead must not be copied.
  std::vector<OBJMaterial*> list;
  bool ok = false;

  // The result goes into ok instead of being asserted, so that tests of failing reads can use the
  // same helper and still look at the message and the list.
  LibraryRead(const std::string& path, bool strict) { ok = model.readMaterialFile(path, list, strict); }
  ~LibraryRead() {
    for (OBJMaterial* m : list) delete m;
  }
};

}  // namespace

TEST(OBJMaterialReader, SkinLibrary) {
  const std::string path = Fixture("skin.mtl");
  LibraryRead read(path, true);
  ASSERT_TRUE(read.ok) << read.model.message;
  // A fatal ASSERT, because the next line indexes list[0] and must not run on an empty list.
  ASSERT_EQ(read.list.size(), 1u);
  const OBJMaterial& skin = *read.list[0];
  EXPECT_EQ(skin.name, "skin");
  EXPECT_EQ(skin.Kd[0], 1.0);
  EXPECT_EQ(skin.Kd[1], 0.5);
  EXPECT_EQ(skin.Kd[2], 0.0);
  // The expected value joins getPath's result and the file name with nothing between them, so any
  // separator has to come from getPath.
  EXPECT_EQ(skin.mapKd, OBJModel::getPath(path) + "skin.png");
  EXPECT_EQ(skin.mapKa, "skin.png");  // map_Ka gets no folder prefix
  EXPECT_EQ(skin.d, 1.0);
  EXPECT_EQ(skin.Ni, 1.0);
  EXPECT_EQ(skin.illum, 0.0);
  EXPECT_TRUE(read.model.message.empty());
}

TEST(OBJMaterialReader, EveryKeywordInAnyCase) {
  const std::string path = Fixture("all-keywords.mtl");
  const std::string prefix = OBJModel::getPath(path);
  LibraryRead read(path, true);
  ASSERT_TRUE(read.ok) << read.model.message;
  ASSERT_EQ(read.list.size(), 2u);
  const OBJMaterial& m = *read.list[0];
  EXPECT_EQ(m.name, "Leather");  // the name keeps its case
  EXPECT_EQ(m.Ns, 96.5);
  EXPECT_EQ(m.d, 0.75);
  EXPECT_EQ(m.illum, 2.0);
  // 1.45, like 0.3, 0.4 and 0.8 below, has no exact binary form. These equalities hold only while
  // the field keeps the nearest double; a value rounded to float would compare unequal.
  EXPECT_EQ(m.Ni, 1.45);
  EXPECT_EQ(m.Kd[2], 0.3);
  EXPECT_EQ(m.Ka[0], 0.4);
  EXPECT_EQ(m.Ks[1], 0.8);
  EXPECT_EQ(m.mapKd, prefix + "kd.png");
  EXPECT_EQ(m.mapKs, prefix + "ks.png");
  EXPECT_EQ(m.mapKa, "ka.png");
  EXPECT_EQ(m.mapBump, prefix + "bump.png");
  EXPECT_EQ(m.mapD, prefix + "alpha.png");

  // A new material starts from the defaults.
  const OBJMaterial& fresh = *read.list[1];
  // Leather set d to 0.75, Kd[2] to 0.3 and a diffuse map, so the values below show that nothing
  // carries over from one newmtl to the next.
  EXPECT_EQ(fresh.name, "second");
  EXPECT_EQ(fresh.Kd[0], 0.0);
  EXPECT_EQ(fresh.d, 1.0);
  EXPECT_TRUE(fresh.mapKd.empty());
}

// With CRLF line ends, a '\r' left on the line would give the name "skin\r" and a map path ending
// in '\r', and both comparisons would fail.
TEST(OBJMaterialReader, CarriageReturnsDoNotReachNamesOrNumbers) {
  const std::string path = Fixture("crlf.mtl");
  LibraryRead read(path, true);
  ASSERT_TRUE(read.ok) << read.model.message;
  ASSERT_EQ(read.list.size(), 1u);
  EXPECT_EQ(read.list[0]->name, "skin");
  EXPECT_EQ(read.list[0]->Kd[0], 1.0);
  EXPECT_EQ(read.list[0]->mapKd, OBJModel::getPath(path) + "skin.png");
}

TEST(OBJMaterialReader, MessagesAndOutcomes) {
  TempFolder dir;
  struct Case {
    // Also the stem of the file written for the case. The read after the loop opens
    // "unknown-keyword.mtl" again, so that name must stay the same in both places.
    const char* name;
    const char* text;
    bool strictOk, lenientOk;
    const char* messageAfterPath;  // expected message = head + path + this
    // nullptr means that no message is expected, and messageAfterPath is then not looked at. For
    // the unknown keyword the whole text is ` line "Tf 1 1 1" in `, the path, then ` in not
    // valid.` and a line feed.
    const char* head;
    std::size_t materials;  // in lenient mode
  };
  const Case cases[] = {
      {"empty", "", true, true, nullptr, nullptr, 0},
      {"comments", "# only\n\n   \n", true, true, nullptr, nullptr, 0},
      {"ns-first", "Ns 10\nnewmtl a\n", false, false, "", " line \"Ns 10\" for newmtl in ", 0},
      {"unknown-keyword", "newmtl a\nTf 1 1 1\nKd 1 0 0\n", false, true, " in not valid.\n",
       " line \"Tf 1 1 1\" in ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Create(std::string(c.name) + ".mtl", c.text);
    const std::string expected =
        c.head == nullptr ? std::string() : std::string(c.head) + path + c.messageAfterPath;
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      // A new model for each mode: messages are appended, so a reused model would still carry the
      // strict read's text into the lenient comparison.
      LibraryRead read(path, strict);
      EXPECT_EQ(read.ok, strict ? c.strictOk : c.lenientOk);
      EXPECT_EQ(read.model.message, expected);
      if (!strict) {
        EXPECT_EQ(read.list.size(), c.materials);
      }
    }
  }
  // The lenient read went on after the unknown keyword.
  LibraryRead lenient(dir.File("unknown-keyword.mtl"), false);
  ASSERT_EQ(lenient.list.size(), 1u);
  EXPECT_EQ(lenient.list[0]->Kd[0], 1.0);
}

// The text follows "before." with no separator added. A library that does not exist fails even in
// lenient mode and leaves the list empty.
TEST(OBJMaterialReader, TextsAreAppendedToTheMessage) {
  TempFolder dir;
  OBJModel model(true);
  model.message = "before.";
  std::vector<OBJMaterial*> list;
  EXPECT_FALSE(model.readMaterialFile(dir.File("none.mtl"), list, false));
  EXPECT_EQ(model.message, "before.Materials file missing: " + dir.File("none.mtl"));
  EXPECT_TRUE(list.empty());
}

TEST(OBJMaterialReader, OnlyRegularFilesAreLibraries) {
  TempFolder dir;
  const std::string fifo = dir.File("pipe.mtl");
  // An ordinary open of a FIFO for reading waits until some process opens it for writing, and none
  // does here. Likewise /dev/zero has no end, so reading it up to end of file would not finish.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.path(), fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    LibraryRead read(path, false);  // must return, not block or read forever
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.model.message, "Materials file missing: " + path);
  }
}

// Each file first sets kd 7 7 7, d 0.25 and old.png, then adds the case's line, so any column that
// differs from those was changed by that line. For "kd 1 a 3" the reading stops at "a": Kd[0]
// becomes 1, and the 3 is not used. Strict mode accepts these lines too.
TEST(OBJMaterialReader, MissingOrBadValuesKeepWhatWasThere) {
  TempFolder dir;
  struct Case {
    const char* line;
    double d, kd0, kd1, kd2;
    const char* mapKd;
  };
  const Case cases[] = {
      {"d", 0.25, 7, 7, 7, "old.png"},
      {"d nan", 0.25, 7, 7, 7, "old.png"},
      {"d x", 0.25, 7, 7, 7, "old.png"},
      {"d 0.5 junk", 0.5, 7, 7, 7, "old.png"},
      {"kd 1", 0.25, 1, 7, 7, "old.png"},
      {"kd 1 a 3", 0.25, 1, 7, 7, "old.png"},
      {"kd", 0.25, 7, 7, 7, "old.png"},
      {"map_kd", 0.25, 7, 7, 7, "old.png"},
      {"map_kd my skin.png", 0.25, 7, 7, 7, "my"},        // cut at the space
      {"map_kd -o 1 1 1 skin.png", 0.25, 7, 7, 7, "-o"},  // options are not parsed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path =
        dir.Create("values.mtl", std::string("newmtl m\nkd 7 7 7\nd 0.25\nmap_kd old.png\n") + c.line + "\n");
    LibraryRead read(path, true);
    ASSERT_TRUE(read.ok) << read.model.message;
    ASSERT_EQ(read.list.size(), 1u);
    const OBJMaterial& m = *read.list[0];
    EXPECT_EQ(m.d, c.d);
    EXPECT_EQ(m.Kd[0], c.kd0);
    EXPECT_EQ(m.Kd[1], c.kd1);
    EXPECT_EQ(m.Kd[2], c.kd2);
    EXPECT_EQ(m.mapKd, OBJModel::getPath(path) + c.mapKd);
  }

  // A newmtl without a name still starts a material, with an empty name, and the lines after it
  // apply to that material.
  const std::string unnamed = dir.Create("unnamed.mtl", "newmtl\nkd 1 1 1\n");
  LibraryRead read(unnamed, true);
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(read.list.size(), 1u);
  EXPECT_EQ(read.list[0]->name, "");
  EXPECT_EQ(read.list[0]->Kd[2], 1.0);
}

TEST(OBJMaterialReader, LongLinesAndOddBytesStayBounded) {
  TempFolder dir;
  const std::string longPath(5000, 'p');
  std::string text = "newmtl m\nmap_kd " + longPath + "\n";
  text += "\xC4KD 1 1 1\n";                   // a byte above 127 in the keyword
  // The explicit length of 12 is needed because a std::string built from a plain literal would end
  // at the NUL. Kd[1] then stays at its default 0.0 instead of becoming 9.
  text += std::string("kd 0.5\0 9 9\n", 12);  // a NUL ends the number list
  text += "# " + std::string(3 << 20, 'x');   // 3 MB without a line feed
  const std::string path = dir.Create("odd.mtl", text);
  // Lenient, so that the unknown keyword is reported but the kd line after it is still read.
  LibraryRead read(path, false);
  EXPECT_NE(read.model.message.find("\"\xC4KD 1 1 1\" in "), std::string::npos);
  EXPECT_TRUE(read.ok);
  ASSERT_EQ(read.list.size(), 1u);
  EXPECT_EQ(read.list[0]->mapKd, OBJModel::getPath(path) + longPath);
  EXPECT_EQ(read.list[0]->Kd[0], 0.5);
  EXPECT_EQ(read.list[0]->Kd[1], 0.0);
}

TEST(OBJMaterialLookup, IndexMaterialAndAdd) {
  OBJModel model(true);
  EXPECT_EQ(model.getMaterialIndex("skin"), -1);
  EXPECT_THROW(model.getMaterial("skin"), std::out_of_range);

  OBJMaterial skin;
  skin.name = "skin";
  // Ns tells the two materials named "skin" apart. It is changed after the first add, so finding
  // 1.0 below also shows that addMaterial stored its own copy.
  skin.Ns = 1;
  model.addMaterial(skin);
  skin.Ns = 2;
  model.addMaterial(skin);  // same name twice: both kept, lookups find the first
  OBJMaterial other;
  other.name = "Other";
  model.addMaterial(other);

  EXPECT_EQ(model.materials.size(), 3u);
  // materialFaces grows by one entry for each added material, the repeated name included, so both
  // containers can be indexed alike.
  EXPECT_EQ(model.materialFaces.size(), 3u);
  EXPECT_EQ(model.getMaterialIndex("skin"), 0);
  EXPECT_EQ(model.getMaterialIndex("Other"), 2);
  EXPECT_EQ(model.getMaterialIndex("other"), -1);  // case-sensitive
  EXPECT_EQ(model.getMaterial("skin").Ns, 1.0);
  EXPECT_THROW(model.getMaterial("sk"), std::out_of_range);
}
