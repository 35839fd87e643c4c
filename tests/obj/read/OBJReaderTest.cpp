// Reading OBJ files: line building, dispatch, faces, groups, smoothing
// groups, materials and every message text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJBlockArray.h"
#include "obj/OBJModel.h"
#include "support/CommaLocale.h"
#include "tests/obj/OBJTestSupport.h"

using namespace WavefrontOBJ;
using kvltest::TempFolder;
using objtest::Fixture;

namespace {

// The three vertices lie in the z = 0 plane and form a counter-clockwise corner, so "f 1 2 3"
// gives stored indices 0, 1, 2 and the normal (0, 0, 1). The text ends with a line feed, so a test
// can append its own lines directly.
const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// One OBJ text read from a scratch file.
struct ReadResult {
  // Declared first, so the folder exists before the constructor body writes into it and is
  // destroyed after the model.
  TempFolder dir;
  std::string path;
  std::unique_ptr<OBJModel> model = std::make_unique<OBJModel>(true);
  // Holds what read() returned. The model stays inspectable when this is false, so the tests can
  // also check what was stored before reading stopped.
  bool ok = false;

  // besides: further files written next to the model first, as name, bytes.
  ReadResult(const std::string& text, bool strict,
             const std::vector<std::pair<std::string, std::string>>& besides = {}) {
    // These files must exist before read() runs, because a "mtllib" line opens its library while
    // the OBJ text is still being read.
    for (const auto& [name, bytes] : besides) dir.Create(name, bytes);
    path = dir.Create("model.obj", text);
    ok = model->read(path, strict);
  }
  OBJModel& operator*() { return *model; }
  OBJModel* operator->() { return model.get(); }
  // The index is not checked here, so callers compare faces->count first, with ASSERT where a
  // wrong count would make the access invalid.
  const OBJFace& face(std::uint32_t i) { return (*model->faces)[i]; }
  // Copies only the first vertexCount slots, so a comparison covers the number of corners as well
  // as their values and leaves out the unused rest of the array.
  std::vector<std::uint32_t> corners(std::uint32_t i) {
    const OBJFace& f = face(i);
    return std::vector<std::uint32_t>(f.vertexIndex, f.vertexIndex + f.vertexCount);
  }
  std::vector<std::uint32_t> group(const std::string& name) { return model->getGroupElements(name).faces; }
};

using Indices = std::vector<std::uint32_t>;
using Names = std::vector<std::string>;

// Compares exactly, which works for infinities too, but a NaN never equals anything and needs its
// own check. Components are expected as read and w as 1, for positions, texture coordinates and
// normals alike.
void ExpectVector(const OBJVector& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
  EXPECT_EQ(v.w, 1.0f);
}

// Whatever the bytes, a read model points only at what it holds.
void ExpectConsistent(OBJModel& model) {
  // The ASSERT macros return from this helper only, not from the test that called it. They also
  // stop the checks below from following an index that has already proved wrong.
  const std::uint32_t faceCount = model.faces->count;
  for (std::uint32_t f = 0; f < faceCount; ++f) {
    const OBJFace& face = (*model.faces)[f];
    ASSERT_GE(face.vertexCount, 1u);
    // The upper bound must hold before the loops below use vertexCount to index the fixed arrays
    // of 88 corners.
    ASSERT_LE(face.vertexCount, 88u);
    for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
      ASSERT_LT(face.vertexIndex[c], model.vertices->count);
      // Texture and normal indices mean something only when their flag is set. Without it they are
      // 0, which would be out of range in a model that has no texture coordinates or normals.
      if (face.hasTexture) {
        ASSERT_LT(face.textureIndex[c], model.textureCoords->count);
      }
      if (face.hasNormal) {
        ASSERT_LT(face.normalIndex[c], model.normals->count);
      }
    }
    // Slots behind the last corner must be zero, so nothing from a skipped corner or an earlier,
    // dropped face may remain in a stored one.
    for (std::uint32_t c = face.vertexCount; c < 88; ++c) ASSERT_EQ(face.vertexIndex[c], 0u);
  }
  // groupNames keeps the order and groups holds the lists by name. They have to grow together, or
  // a name would be listed without faces or the other way round.
  ASSERT_EQ(model.groupNames.size(), model.groups.size());
  for (const std::string& name : model.groupNames) {
    for (const std::uint32_t f : model.getGroupElements(name).faces) ASSERT_LT(f, faceCount);
  }
  // The two arrays run in parallel: material m owns materialFaces[m], which exists even when no
  // face uses the material.
  ASSERT_EQ(model.materialFaces.size(), model.materials.size());
  for (const OBJElementList& list : model.materialFaces) {
    for (const std::uint32_t f : list.faces) ASSERT_LT(f, faceCount);
  }
  ASSERT_LE(model.smoothingGroupCount, 256u);
}

}  // namespace

// ---- the worked example and whole-file behaviour ----

TEST(OBJReader, WorkedExample) {
  const std::string path = Fixture("worked-example.obj");
  OBJModel model(true);
  ASSERT_TRUE(model.read(path, false)) << model.message;
  EXPECT_TRUE(model.message.empty());

  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_EQ(model.materials[0].name, "skin");
  ASSERT_EQ(model.faces->count, 2u);
  const OBJFace& f0 = (*model.faces)[0];
  const OBJFace& f1 = (*model.faces)[1];
  EXPECT_EQ(Indices(f0.vertexIndex, f0.vertexIndex + f0.vertexCount), (Indices{0, 1, 2}));
  EXPECT_EQ(f0.smoothingGroup, 1u);
  EXPECT_EQ(f0.materialIndex, 0);
  EXPECT_EQ(Indices(f1.vertexIndex, f1.vertexIndex + f1.vertexCount), (Indices{0, 2, 3}));
  EXPECT_EQ(f1.smoothingGroup, 0u);
  EXPECT_EQ(f1.materialIndex, 0);

  EXPECT_EQ(model.groupNames, (Names{"body", "arm"}));
  // Face 1 is in both lists, because a face is added to each group that is selected when its line
  // is read.
  EXPECT_EQ(model.getGroupElements("body").faces, (Indices{0, 1}));
  EXPECT_EQ(model.getGroupElements("arm").faces, (Indices{1}));
  // "default" comes into being only when a face is read while no group is named, which does not
  // happen here.
  EXPECT_EQ(model.groups.count("default"), 0u);
  ASSERT_EQ(model.materialFaces.size(), 1u);
  EXPECT_EQ(model.materialFaces[0].faces, (Indices{0, 1}));
  // Only the 1 is stored. Face 1 carries 0 for no smoothing, and that adds no entry to the table.
  EXPECT_EQ(model.smoothingGroupCount, 1u);
  EXPECT_EQ(model.smoothingGroups[0], 1u);

  // Normals and centres are computed as each face is added.
  ExpectVector(f0.normal, 0, 0, 1);
  // The centre is the mean of the corners, here an x sum of 2 over three corners. Two thirds has
  // no exact float value, so the comparison allows for rounding.
  EXPECT_FLOAT_EQ(f0.center.x, 2.0f / 3.0f);
  // Reading alone leaves the links from vertices to faces unbuilt.
  EXPECT_EQ(model.vertexFaceLinks, nullptr);
}

TEST(OBJReader, EmptyFileGivesAnEmptyModel) {
  ReadResult r("", true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r->vertices->count, 0u);
  EXPECT_EQ(r->faces->count, 0u);
  EXPECT_TRUE(r->groupNames.empty());
  EXPECT_TRUE(r->message.empty());
}

TEST(OBJReader, UnreadablePathsAreNotFound) {
  TempFolder dir;
  const std::string fifo = dir.File("pipe.obj");
  // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero never ends. A
  // reader that did not turn such paths away early would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path :
       {dir.File("missing.obj"), dir.path(), fifo, std::string("/dev/zero"), std::string()}) {
    SCOPED_TRACE(path);
    OBJModel model(true);
    // The old text has to be gone afterwards: this failure replaces the message and does not
    // append to it, even in lenient mode.
    model.message = "earlier text";
    EXPECT_FALSE(model.read(path, false));
    EXPECT_EQ(model.message, "OBJ file not found: " + path);
  }
}

TEST(OBJReader, ReadAppendsToWhatTheModelHolds) {
  TempFolder dir;
  const std::string path = dir.Create("a.obj", std::string(kTriangle) + "f 1 2 3\n");
  OBJModel model(true);
  ASSERT_TRUE(model.read(path, true));
  ASSERT_TRUE(model.read(path, true));
  // Three vertices from each pass. Both passes also add to the same "default" group, so its list
  // continues with face 1 and does not start again.
  EXPECT_EQ(model.vertices->count, 6u);
  EXPECT_EQ(model.faces->count, 2u);
  // The second file's indices count from the start of the whole array.
  EXPECT_EQ(model.getGroupElements("default").faces, (Indices{0, 1}));
}

// ---- vectors ----

TEST(OBJReader, VectorLines) {
  struct Case {
    const char* line;
    // Selects which of the three arrays must receive the line.
    char kind;  // 'v', 't', 'n'
    float x, y, z;
  };
  const float inf = INFINITY;
  const Case cases[] = {
      {"v 1 2 3", 'v', 1, 2, 3},
      {"V 1 2 3", 'v', 1, 2, 3},    // keywords in any case
      {"v 1 2 3 4", 'v', 1, 2, 3},  // a fourth number is not w
      {"v", 'v', 0, 0, 0},          // missing components are 0
      {"v 1", 'v', 1, 0, 0},
      {"v 1e400 -1e400 2", 'v', inf, -inf, 2},
      {"v1.5 2 3", 'v', 1.5f, 2, 3},  // no space needed after the keyword
      {"vt 0.5 0.25", 't', 0.5f, 0.25f, 0},
      {"vt 0.5 0.25 0.75", 't', 0.5f, 0.25f, 0.75f},
      {"vt", 't', 0, 0, 0},
      {"vn 0 0 1", 'n', 0, 0, 1},
      {"vn a b c", 'n', 0, 0, 0},
      {"VN 1 2", 'n', 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Strict mode would fail on an unusable line, so a case with missing or unreadable numbers
    // also shows that the reader accepts it.
    ReadResult r(std::string(c.line) + "\n", true);
    ASSERT_TRUE(r.ok) << r->message;
    const OBJVectorArray& array = c.kind == 'v'   ? *r->vertices
                                  : c.kind == 't' ? *r->textureCoords
                                                  : *r->normals;
    ASSERT_EQ(array.count, 1u);
    // A keyword needs no space after it, so "vt 0.5" also begins like a "v" line. The total of 1
    // shows that the line reached its own array and no other.
    EXPECT_EQ(r->vertices->count + r->textureCoords->count + r->normals->count, 1u);
    ExpectVector(array[0], c.x, c.y, c.z);
  }

  // NaN compares unequal even to itself, so this case cannot go through the table and
  // ExpectVector.
  ReadResult nan("v nan 0 0\n", true);
  ASSERT_EQ(nan->vertices->count, 1u);
  EXPECT_TRUE(std::isnan((*nan->vertices)[0].x));
}

// ---- dispatch and unusable lines ----

TEST(OBJReader, IgnoredAndUnusableLines) {
  struct Case {
    const char* text;
    // False means that the line is reported: lenient reading notes it and still succeeds, while
    // strict reading fails with the same text.
    bool usable;
    const char* quoted;  // the line as the message quotes it
  };
  const Case cases[] = {
      {"# comment", true, ""},
      {"", true, ""},
      {"o object name", true, ""},
      {" v 1 2 3", true, ""},             // an indented line is ignored...
      {"\tv 1 2 3", false, "\tv 1 2 3"},  // ...unless a tab indents it
      {"xyz 1 2", false, "xyz 1 2"},
      {"MAP_KD skin.png", false, "map_kd skin.png"},  // lower-cased up to the first space
      {"usemat skin", false, "usemat skin"},
      {"\xEF\xBB\xBFv 1 2 3", false, "\xEF\xBB\xBFv 1 2 3"},  // a byte-order mark
      {"l 1 2", false, "l 1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = std::string(c.text) + "\n";
    ReadResult lenient(text, false);
    EXPECT_TRUE(lenient.ok);
    // Also holds for the indented "v" lines, whether they are ignored or reported: neither may add
    // a vertex.
    EXPECT_EQ(lenient->vertices->count, 0u);
    const std::string expected =
        c.usable ? std::string()
                 : "Line \"" + std::string(c.quoted) + "\" in " + lenient.path + " has error.";
    EXPECT_EQ(lenient->message, expected);
    ReadResult strict(text, true);
    EXPECT_EQ(strict.ok, c.usable);
    // The expected text is built again because each ReadResult writes to a folder of its own and
    // the message contains that path.
    EXPECT_EQ(strict->message,
              c.usable ? std::string()
                       : "Line \"" + std::string(c.quoted) + "\" in " + strict.path + " has error.");
  }
}

TEST(OBJReader, LenientModeCollectsEveryProblemInOrder) {
  // The first corner of "f 1/1 2 3" has a texture index and the later ones have none, so that face
  // is dropped. The final "f 1 2 3" is still read and becomes face 0.
  ReadResult r(std::string(kTriangle) + "vt 0 0\njunk 1\nf 1/1 2 3\nmore\nf 1 2 3\n", false);
  EXPECT_TRUE(r.ok);
  // The texts are joined without a separator. The one for an unusable line has no line feed at its
  // end and the one for a face does, so "has error." runs straight into "Error for vertex".
  EXPECT_EQ(r->message, "Line \"junk 1\" in " + r.path + " has error." + "Error for vertex at (f 1/1 2 3)\n" +
                            "Line \"more\" in " + r.path + " has error.");
  EXPECT_EQ(r->faces->count, 1u);
}

// ---- line building ----

TEST(OBJReader, LinesSplitAfter1024Bytes) {
  struct Case {
    // Counts the leading '#', so the text gets one 'x' fewer than this number.
    std::size_t commentLength;  // bytes of the physical comment line
    const char* tail;           // what follows the comment on the same physical line
    std::uint32_t vertices;
    std::string message;  // with @ for the path
  };
  // Cutting happens after 1024 bytes: 1025 leaves a single "x" as the next line, and 1500 leaves
  // 1500 - 1024 = 476 of them. The rest no longer begins with '#', so it is judged as a line of
  // its own.
  const Case cases[] = {
      {1023, "", 0, ""},
      {1024, "", 0, ""},
      {1025, "", 0, "Line \"x\" in @ has error."},
      {1500, "", 0, "Line \"" + std::string(476, 'x') + "\" in @ has error."},
      // Lower-casing starts again on the continuation, so it can be a keyword.
      {1024, "V 1 2 3", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commentLength);
    ReadResult r("#" + std::string(c.commentLength - 1, 'x') + c.tail + "\n", false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r->vertices->count, c.vertices);
    std::string expected = c.message;
    // The path is known only after the scratch file has been written, so the table holds a mark
    // that is replaced here.
    if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, r.path);
    EXPECT_EQ(r->message, expected);
  }
}

TEST(OBJReader, LowerCasingStopsAtTheFirstSpaceOnly) {
  // "G Body" is lowered only up to the space and keeps "Body". "G\tArm" and "GLeg" have no space,
  // so they are lowered to the end. Each group line is followed by a face because a group without
  // faces is not recorded.
  ReadResult r(std::string(kTriangle) + "G Body\nf 1 2 3\nG\tArm\nf 1 2 3\nGLeg\nf 1 2 3\n", true);
  ASSERT_TRUE(r.ok) << r->message;
  // A tab does not end lower-casing; a keyword needs no space after it.
  EXPECT_EQ(r->groupNames, (Names{"Body", "arm", "leg"}));
}

TEST(OBJReader, LastLineWithoutLineFeed) {
  // The end of the file closes a line just as a line feed does, or the face would be lost.
  ReadResult r(std::string(kTriangle) + "f 1 2 3", true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r->faces->count, 1u);
}

TEST(OBJReader, CarriageReturnLineEnds) {
  const std::string path = Fixture("crlf-groups.obj");
  OBJModel model(true);
  ASSERT_TRUE(model.read(path, true)) << model.message;
  EXPECT_EQ(model.vertices->count, 3u);
  // The name must come out without a carriage return at its end. Otherwise "body" would not match,
  // here or in the lookup below.
  EXPECT_EQ(model.groupNames, (Names{"body"}));
  EXPECT_EQ(model.getGroupElements("body").faces, (Indices{0, 1}));

  // The carriage return stays in the line and shows in its message.
  ReadResult r("junk\r\n", false);
  EXPECT_EQ(r->message, "Line \"junk\r\" in " + r.path + " has error.");
}

TEST(OBJReader, NulBytesStayInsideTheLine) {
  using namespace std::string_literals;
  // The s suffix keeps the whole literal, while a plain C string would end at its first NUL. It is
  // needed on each piece that contains one.
  ReadResult r("v 1\0 2 3\n"s + "v 0 1 0\nv 0 0 1\n" + "f 1 2\0 3\n"s, false);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r->vertices->count, 3u);
  ExpectVector((*r->vertices)[0], 1, 0, 0);  // scanning stops at the NUL
  EXPECT_EQ(r->faces->count, 0u);
  // The message quotes the full line, including the NUL and the " 3" behind it, so the expected
  // value must be a std::string that knows its length.
  EXPECT_EQ(r->message, "Error for vertex at (f 1 2\0 3)\n"s);
}

// ---- faces ----

TEST(OBJReader, FaceCornerForms) {
  struct Case {
    const char* line;
    bool hasTexture, hasNormal;
    // Zero-based, as stored. Where the form of the corner has no texture or normal part, zeros are
    // expected.
    Indices vertices, textures, normals;
  };
  const Case cases[] = {
      {"f 1 2 3", false, false, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
      {"f -3 -2 -1", false, false, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
      {"f 3 -3 +2", false, false, {2, 0, 1}, {0, 0, 0}, {0, 0, 0}},
      {"f 1/2 2/1 3/-1", true, false, {0, 1, 2}, {1, 0, 1}, {0, 0, 0}},
      {"f 1/1/2 2/2/1 3/1/-2", true, true, {0, 1, 2}, {0, 1, 0}, {1, 0, 0}},
      {"f 1//2 2//1 3//2", false, true, {0, 1, 2}, {0, 0, 0}, {1, 0, 1}},
      {"f 1/2/1 2-1-2 3a1a1", true, true, {0, 1, 2}, {1, 0, 0}, {0, 1, 0}},  // any separator
      {"f1 2 3", false, false, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
      {"f 1 2 2 3", false, false, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}},  // a repeat is skipped
  };
  // Negative indices count back from what has been read so far. With three vertices and two of
  // each of the others, -3 becomes vertex 3 - 3 = 0, the -1 in "3/-1" texture 2 - 1 = 1, and the
  // -2 in "3/1/-2" normal 2 - 2 = 0.
  const std::string head = std::string(kTriangle) + "vt 0 0\nvt 1 0\nvn 0 0 1\nvn 0 1 0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReadResult r(head + c.line + "\n", true);
    ASSERT_TRUE(r.ok) << r->message;
    ASSERT_EQ(r->faces->count, 1u);
    const OBJFace& face = r.face(0);
    // The flags apply to the whole face, not to single corners, so the corners of one face have to
    // share a form.
    EXPECT_EQ(face.hasTexture, c.hasTexture);
    EXPECT_EQ(face.hasNormal, c.hasNormal);
    EXPECT_EQ(r.corners(0), c.vertices);
    // Compared over vertexCount entries, so the three index arrays are shown to stay in step
    // corner by corner.
    EXPECT_EQ(Indices(face.textureIndex, face.textureIndex + face.vertexCount), c.textures);
    EXPECT_EQ(Indices(face.normalIndex, face.normalIndex + face.vertexCount), c.normals);
  }
}

TEST(OBJReader, FaceErrors) {
  struct Case {
    const char* line;
    const char* text;  // the message starts with this, then the line
    bool withPath;     // ") in " + path + "\n" follows; else ")\n"
    // Separates the two kinds of failure. A corner that cannot be read costs only its face in
    // lenient mode, while a readable index that points at nothing ends the read in both modes.
    bool lenientOk;    // unreadable corners only drop the face
  };
  // The large numbers sit at the edges of 32 bits. 2147483648 is one above the signed maximum, and
  // 4294967298 is 2^32 + 2, which would pass as the valid index 2 if it were cut to 32 bits.
  // -2147483648 still fits, so it is read and then not found.
  const Case cases[] = {
      {"f 1/1 2/2 3", "Error for vertex at (", false, true},
      {"f 1/ 2/ 3/", "Error for vertex at (", false, true},
      {"f 1// 2// 3//", "Error for vertex at (", false, true},
      {"f //1 //2 //1", "Error for vertex at (", false, true},
      {"f 1/1/1/1 2/1/1 3/1/1", "Error for vertex at (", false, true},
      {"f a/b/c 1 2", "Error for vertex at (", false, true},
      {"f 1abc 2 3", "Error for vertex at (", false, true},
      {"f 1 2 2147483648", "Error for vertex at (", false, true},
      {"f 1 2 4294967298", "Error for vertex at (", false, true},
      {"f 1 2 99999999999999999999", "Error for vertex at (", false, true},
      {"f 1 2 4", "Vertex not found at (", true, false},
      {"f -4 -5 -6", "Vertex not found at (", true, false},
      {"f 1 2 -2147483648", "Vertex not found at (", true, false},
      {"f 0 1 2", "Vertex 0 invalid at (", true, false},
      {"f 1/0 2/1 3/1", "Coordinate of texture 0 invalid at (", true, false},
      {"f 1/3 2/1 3/1", "Coordinate of texture invalid at (", true, false},
      {"f 1/1/0 2/1/1 3/1/1", "Normal of vertex 0 invalid at ", true, false},
      {"f 1//0 2//1 3//1", "Normal of vertex 0 invalid at ", true, false},
      {"f 1//2 2//1 3//1", "Usage of non valid normal for vertex at (", true, false},
  };
  // Three vertices, two texture coordinates and one normal, so vertex 4, texture 3 and normal 2
  // are each the first index past the end. Likewise -4 gives 3 - 4 = -1, just before the start.
  const std::string head = std::string(kTriangle) + "vt 0 0\nvt 1 0\nvn 0 0 1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The valid face behind the bad one shows whether reading went on: it is stored if so, and the
    // count stays 0 if reading stopped.
    const std::string text = head + c.line + "\nf 3 2 1\n";
    ReadResult strict(text, true);
    const std::string expected =
        std::string(c.text) + c.line + (c.withPath ? ") in " + strict.path + "\n" : std::string(")\n"));
    EXPECT_FALSE(strict.ok);
    EXPECT_EQ(strict->message, expected);
    EXPECT_EQ(strict->faces->count, 0u);

    ReadResult lenient(text, false);
    EXPECT_EQ(lenient.ok, c.lenientOk);
    EXPECT_EQ(lenient->message, std::string(c.text) + c.line +
                                    (c.withPath ? ") in " + lenient.path + "\n" : std::string(")\n")));
    // A dropped face leaves nothing behind; the next line is read.
    EXPECT_EQ(lenient->faces->count, c.lenientOk ? 1u : 0u);
    ExpectConsistent(*lenient);
  }

  // Indices into what was read so far only: a face before any vertex fails.
  ReadResult early("f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", false);
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early->message, "Vertex not found at (f 1 2 3) in " + early.path + "\n");
  // Texture indices without any texture coordinate.
  ReadResult noTexture(std::string(kTriangle) + "f 1/1 2/1 3/1\n", false);
  EXPECT_FALSE(noTexture.ok);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the message begins with this text.
  EXPECT_EQ(noTexture->message.rfind("Coordinate of texture invalid at (", 0), 0u);
}

TEST(OBJReader, FacesWithFewCornersAndEmptyFaceLines) {
  // "f 1 1 1" shrinks to a single corner because repeats are skipped, so together with "f 2" and
  // "f 2 3" it makes three faces out of five lines.
  ReadResult r(std::string(kTriangle) + "f\nf   \nf 2\nf 1 1 1\nf 2 3\n", true);
  ASSERT_TRUE(r.ok) << r->message;
  // Lines without corners add no face; one and two corners are faces.
  ASSERT_EQ(r->faces->count, 3u);
  EXPECT_EQ(r.corners(0), (Indices{1}));
  EXPECT_EQ(r.corners(1), (Indices{0}));
  EXPECT_EQ(r.corners(2), (Indices{1, 2}));
  for (std::uint32_t f = 0; f < 3; ++f) {
    const OBJFace& face = r.face(f);
    // Fewer than three corners span no plane, so the normal is zero. Its w is still 1, as in any
    // other stored vector.
    EXPECT_EQ(face.normal.x, 0.0f);
    EXPECT_EQ(face.normal.y, 0.0f);
    EXPECT_EQ(face.normal.z, 0.0f);
    EXPECT_EQ(face.normal.w, 1.0f);
  }
  // The mean of (1, 0, 0) and (0, 1, 0), so the centre is divided by the number of corners the
  // face really has.
  ExpectVector(r.face(2).center, 0.5f, 0.5f, 0);
  EXPECT_EQ(r->getGroupElements("default").faces, (Indices{0, 1, 2}));
  ExpectConsistent(*r);
}

// inf - inf and 0 * inf give NaNs whose sign depends on which operand an
// instruction takes it from; the stored normals and centres carry one NaN.
TEST(OBJReader, NonFiniteCoordinatesGiveOneKindOfNaN) {
  TempFolder dir;
  const std::string path = dir.Create("nan.obj",
                                      "v inf 0 0\nv -inf 1 0\nv nan -inf 1\nv -nan inf -inf\n"
                                      "f 1 2 3\nf 2 3 4\nf 4 1 2 3\nf 3 4 1\n");
  OBJModel model(true);
  ASSERT_TRUE(model.read(path, true));
  ASSERT_EQ(model.faces->count, 4u);
  int nans = 0;
  for (std::uint32_t f = 0; f < model.faces->count; ++f) {
    const OBJFace& face = (*model.faces)[f];
    // Computed again from the vertices, to be compared with what reading stored. Both ways must
    // agree to the last bit.
    const OBJVector computed[] = {face.getNormal(*model.vertices), face.getCenter(*model.vertices)};
    const OBJVector stored[] = {face.normal, face.center};
    for (int k = 0; k < 2; ++k) {
      const float a[] = {stored[k].x, stored[k].y, stored[k].z, stored[k].w};
      const float b[] = {computed[k].x, computed[k].y, computed[k].z, computed[k].w};
      for (int c = 0; c < 4; ++c) {
        std::uint32_t bits = 0, again = 0;
        // The bits are copied out because == is false for two NaNs and cannot tell 0 from -0.
        std::memcpy(&bits, &a[c], sizeof bits);
        std::memcpy(&again, &b[c], sizeof again);
        EXPECT_EQ(bits, again) << "face " << f << " vector " << k << " component " << c;
        if (std::isnan(a[c])) {
          ++nans;
          // This pattern is the quiet NaN with a clear sign bit and no further payload.
          EXPECT_EQ(bits, 0x7FC00000u) << "face " << f << " vector " << k << " component " << c;
        }
      }
    }
  }
  // Guards against a test that checks nothing: more than 8 of the 32 compared components must
  // really have been NaN.
  EXPECT_GT(nans, 8);
}

TEST(OBJReader, EightyEightCornersAtMost) {
  std::string text;
  std::string face88 = "f", face89 = "f";
  // Each corner names a different vertex because a repeat would be skipped and not counted. Even
  // the longer line has only 259 bytes, so it is not split before the limit is reached.
  for (int i = 1; i <= 89; ++i) {
    text += "v " + std::to_string(i) + " 0 0\n";
    if (i <= 88) face88 += " " + std::to_string(i);
    face89 += " " + std::to_string(i);
  }
  ReadResult ok(text + face88 + "\n", true);
  ASSERT_TRUE(ok.ok) << ok->message;
  EXPECT_EQ(ok.face(0).vertexCount, 88u);

  // Unlike a corner that cannot be read, too many corners end the read in lenient mode as well,
  // and no shortened face is kept.
  for (const bool strict : {true, false}) {
    ReadResult tooMany(text + face89 + "\n", strict);
    EXPECT_FALSE(tooMany.ok);
    EXPECT_EQ(tooMany->message, "ERROR: Max face vertex count of 8 exceeded.\n");
    EXPECT_EQ(tooMany->faces->count, 0u);
  }
}

TEST(OBJReader, VeryLongFaceLineIsSplitNotOverrun) {
  std::string line = "f";
  while (line.size() < 2'000'000) line += " 1";
  ReadResult r(std::string(kTriangle) + line + "\n", false);
  // The first 1024 bytes are a one-corner face; the continuations begin with
  // a space and are ignored.
  EXPECT_TRUE(r.ok);
  // The first 1024 bytes hold far more than 88 corner words, yet all name vertex 1. The limit
  // therefore counts the corners that are kept and not the words on the line.
  ASSERT_EQ(r->faces->count, 1u);
  EXPECT_EQ(r.corners(0), (Indices{0}));
}

// ---- groups ----

TEST(OBJReader, Groups) {
  struct Case {
    const char* body;  // after three vertices
    // In the order in which the groups first receive a face, which is not always the order of the
    // "g" lines.
    Names names;
    // Entry i belongs to names[i]. The order of names on a "g" line decides the order of
    // groupNames only; the faces go to all of them.
    std::vector<Indices> faces;  // per name
  };
  const Case cases[] = {
      {"f 1 2 3\n", {"default"}, {{0}}},
      {"g a\nf 1 2 3\n", {"a"}, {{0}}},
      {"g a b\nf 1 2 3\ng b\nf 1 2 3\n", {"a", "b"}, {{0}, {0, 1}}},
      {"g b a\nf 1 2 3\n", {"b", "a"}, {{0}, {0}}},
      {"g a a\nf 1 2 3\n", {"a"}, {{0, 0}}},                         // a name twice
      {"g a\nf 1 2 3\ng\nf 1 2 3\n", {"a", "default"}, {{0}, {1}}},  // no name: default
      {"g a \nf 1 2 3\ng a\t\nf 1 2 3\n", {"a"}, {{0, 1}}},          // trailing blanks
      {"g unused\ng a\nf 1 2 3\n", {"a"}, {{0}}},                    // no face, no group
      {"f 1 2 3\ng Case\nf 1 2 3\ng case\nf 1 2 3\n", {"default", "Case", "case"}, {{0}, {1}, {2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ReadResult r(std::string(kTriangle) + c.body, true);
    ASSERT_TRUE(r.ok) << r->message;
    EXPECT_EQ(r->groupNames, c.names);
    // The map must hold no extra entry, such as a "default" that was created without being used.
    EXPECT_EQ(r->groups.size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(r.group(c.names[i]), c.faces[i]);
  }
}

TEST(OBJReader, ManyAndLongGroupNames) {
  std::string names;
  for (int i = 0; i < 5000; ++i) names += " n" + std::to_string(i);
  // With "g " in front the line has 1002 bytes, so it stays below the split at 1024 and the name
  // arrives whole.
  const std::string longName(1000, 'q');
  // The "g" line with 5000 names is split at 1024 bytes; the rest is ignored
  // because it begins with a space.
  ReadResult r(
      std::string(kTriangle) + "g" + names + "\nf 1 2 3\ng " + longName.substr(0, 1000) + "\nf 1 2 3\n",
      false);
  EXPECT_TRUE(r.ok);
  // A name takes three to five bytes with its blank in this stretch, so more than 200 fit into
  // 1024 bytes and 100 is a loose lower bound.
  ASSERT_GT(r->groupNames.size(), 100u);
  EXPECT_EQ(r->groupNames.front(), "n0");
  EXPECT_EQ(r->groupNames.back(), longName);
  ExpectConsistent(*r);
}

// ---- smoothing groups ----

TEST(OBJReader, SmoothingGroups) {
  struct Case {
    const char* body;
    // The distinct numbers in the order they first appear. A number selected again, as in the
    // second case, is not stored twice.
    Indices stored;
    // The number in force when each face was read. It can differ from the table: after "s 3" and
    // "S OFF" the table holds 3 but the face has 0.
    Indices perFace;
  };
  const Case cases[] = {
      {"s 1\nf 1 2 3\n", {1}, {1}},
      {"s 2\nf 1 2 3\ns 2\nf 1 2 3\n", {2}, {2, 2}},
      {"s 3\nS OFF\nf 1 2 3\n", {3}, {0}},
      {"s 0\nf 1 2 3\n", {0}, {0}},     // the number 0 is stored, "off" is not
      {"s 4\ns\nf 1 2 3\n", {4}, {4}},  // no word: unchanged
      {"s 4294967295\nf 1 2 3\n", {4294967295u}, {4294967295u}},
      {"s 7 8\nf 1 2 3\n", {7}, {7}},  // only the first word counts
      {"s1\nf 1 2 3\n", {1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ReadResult r(std::string(kTriangle) + c.body, true);
    ASSERT_TRUE(r.ok) << r->message;
    EXPECT_EQ(Indices(r->smoothingGroups, r->smoothingGroups + r->smoothingGroupCount), c.stored);
    Indices perFace;
    for (std::uint32_t f = 0; f < r->faces->count; ++f) perFace.push_back(r.face(f).smoothingGroup);
    EXPECT_EQ(perFace, c.perFace);
  }
}

TEST(OBJReader, SmoothingNumbersAreReadAsUnsignedIntegers) {
  // The leading digits count and whatever follows them is dropped, so "1.5" gives 1. A minus sign
  // wraps modulo 2^32, which turns -1 into 4294967295.
  const struct {
    const char* line;
    std::uint32_t number;
  } readable[] = {
      {"s 12abc", 12}, {"s 1.5", 1}, {"s +7", 7}, {"s -1", 4294967295u}, {"s 4294967295", 4294967295u},
      {"s 007", 7},    {"s -0", 0},
  };
  for (const auto& c : readable) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string(kTriangle) + c.line + "\nf 1 2 3\n";
    ReadResult strict(text, true);
    ASSERT_TRUE(strict.ok) << strict->message;
    EXPECT_EQ(strict.face(0).smoothingGroup, c.number);
    ASSERT_EQ(strict->smoothingGroupCount, 1u);
    EXPECT_EQ(strict->smoothingGroups[0], c.number);
  }
}

TEST(OBJReader, UnreadableSmoothingNumbersAreUnusableLines) {
  // Two values do not fit: 99999999999 is above 2^32 - 1, and the magnitude of -4294967296 is
  // exactly 2^32. The others have no digit where one is needed, and of the words only "off" has a
  // meaning.
  for (const char* line : {"s 99999999999", "s -4294967296", "s on", "s +", "s -x", "s ++1"}) {
    SCOPED_TRACE(line);
    const std::string text = std::string(kTriangle) + "s 5\n" + line + "\nf 1 2 3\n";
    ReadResult lenient(text, false);
    EXPECT_TRUE(lenient.ok);
    EXPECT_EQ(lenient->message, "Line \"" + std::string(line) + "\" in " + lenient.path + " has error.");
    EXPECT_EQ(lenient.face(0).smoothingGroup, 5u);  // the group stays as it was
    EXPECT_EQ(lenient->smoothingGroupCount, 1u);
    ReadResult strict(text, true);
    EXPECT_FALSE(strict.ok);
  }
}

TEST(OBJReader, MoreThan256SmoothingGroupsAreLoggedNotStored) {
  TempFolder cwd;
  const auto previous = std::filesystem::current_path();
  // The log file is created in the current folder, so the test moves into a scratch folder to find
  // it there and leave nothing behind elsewhere.
  std::filesystem::current_path(cwd.path());

  std::string text = kTriangle;
  for (int s = 1; s <= 256; ++s) text += "s " + std::to_string(s) + "\nf 1 2 3\n";
  // Both lines meet a full table, one with a new number and one with a number stored long before.
  // With their two faces the total becomes 256 + 2 = 258.
  text += "s 1000\nf 1 2 3\ns 7\nf 1 2 3\n";
  ReadResult r(text, true);
  // Restored before the first ASSERT, which could leave the test early, and before the scratch
  // folder object is destroyed.
  std::filesystem::current_path(previous);

  ASSERT_TRUE(r.ok) << r->message;
  // A full table is reported in the log file only, so even strict reading succeeds without a
  // message.
  EXPECT_TRUE(r->message.empty());
  EXPECT_EQ(r->smoothingGroupCount, 256u);
  EXPECT_EQ(r->smoothingGroups[255], 256u);
  // Reading went on and the faces carry the numbers of their lines.
  ASSERT_EQ(r->faces->count, 258u);
  EXPECT_EQ(r.face(256).smoothingGroup, 1000u);
  EXPECT_EQ(r.face(257).smoothingGroup, 7u);
  // Two lines for each number line met while the table is full, even for a
  // number already stored.
  EXPECT_EQ(objtest::ReadAll(cwd.File("error_objmodel_read.txt")),
            "ERROR: _smoothingGroupCount = 256\nline = s 1000\n"
            "ERROR: _smoothingGroupCount = 256\nline = s 7\n");
}

// ---- materials ----

TEST(OBJReader, MaterialSelection) {
  TempFolder dir;
  // "Skin" becomes material 0 and "bone" material 1, in the order of the file. The cases below
  // expect these numbers.
  dir.Create("lib.mtl", "newmtl Skin\nnewmtl bone\n");
  const std::string head = std::string("mtllib lib.mtl\n") + kTriangle;
  struct Case {
    const char* body;
    std::int32_t material;
  };
  const Case cases[] = {
      {"usemtl bone\n", 1},
      {"USEMTL Skin\n", 0},           // the name keeps its case...
      {"usemtl skin\n", -1},          // ...and must match exactly
      {"usemtl bone\nusemtl\n", -1},  // no name: no material
      {"usemtl bone\nusemtl Skin extra\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string path = dir.Create("m.obj", head + c.body + "f 1 2 3\n");
    // A new model for each case, because read() adds to what a model already holds and the earlier
    // materials and faces would shift the indices.
    OBJModel model(true);
    ASSERT_TRUE(model.read(path, false)) << model.message;
    // In lenient mode an unknown material name is passed over without any text; strict mode
    // reports it, as checked further down.
    EXPECT_TRUE(model.message.empty());
    ASSERT_EQ(model.faces->count, 1u);
    EXPECT_EQ((*model.faces)[0].materialIndex, c.material);
    // For material 1 the lists must be {} and {0}, and for -1 both must be empty: a face without a
    // material is entered nowhere.
    for (std::size_t m = 0; m < model.materialFaces.size(); ++m) {
      EXPECT_EQ(model.materialFaces[m].faces,
                static_cast<std::int32_t>(m) == c.material ? Indices{0} : Indices{});
    }
  }

  const std::string unknown = dir.Create("u.obj", head + "usemtl skin\nf 1 2 3\n");
  OBJModel strict(true);
  EXPECT_FALSE(strict.read(unknown, true));
  EXPECT_EQ(strict.message, "Material skin in " + unknown + " not found.");
  // Strict reading stops at the "usemtl" line, so the face behind it is never reached.
  EXPECT_EQ(strict.faces->count, 0u);
}

TEST(OBJReader, MaterialLibraries) {
  TempFolder dir;
  std::filesystem::create_directory(dir.File("sub"));
  dir.Create("sub/lib.mtl", "newmtl a\nmap_Kd a.png\n");
  dir.Create("bad.mtl", "newmtl b\nTf 1 1 1\n");

  // The library is found beside the OBJ file and its maps get its own folder.
  const std::string nested = dir.Create("n.obj", "MTLLIB sub/lib.mtl other.mtl\n");
  OBJModel model(true);
  ASSERT_TRUE(model.read(nested, true)) << model.message;
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_EQ(model.materials[0].mapKd, dir.File("sub/a.png"));
  // Loading a library adds the face list of each new material at once, before any face refers to
  // it.
  EXPECT_EQ(model.materialFaces.size(), 1u);

  // No name: nothing is read, in either mode (not even the bare folder).
  for (const bool strict : {true, false}) {
    const std::string bare = dir.Create("bare.obj", "mtllib\nmtllib   \n");
    OBJModel m(true);
    EXPECT_TRUE(m.read(bare, strict));
    EXPECT_TRUE(m.message.empty());
    EXPECT_TRUE(m.materials.empty());
  }

  // A failing library: strict stops with the library's text; lenient drops
  // the library and every text so far, then goes on.
  const std::string failing =
      dir.Create("f.obj", "junk\nmtllib missing.mtl\nmtllib bad.mtl\nmtllib sub/lib.mtl\nv 0 0 0\n");
  // "junk" comes before the libraries, so strict reading never gets to them. The library's own
  // text therefore needs the separate file below.
  OBJModel strict(true);
  EXPECT_FALSE(strict.read(failing, true));
  EXPECT_EQ(strict.message, "Line \"junk\" in " + failing + " has error.");
  OBJModel strictLibrary(true);
  const std::string failingOnly = dir.Create("g.obj", "mtllib missing.mtl\n");
  EXPECT_FALSE(strictLibrary.read(failingOnly, true));
  EXPECT_EQ(strictLibrary.message, "Materials file missing: " + dir.File("missing.mtl"));

  // "junk" leaves a text, the failure of missing.mtl clears it, bad.mtl then adds its warning, and
  // sub/lib.mtl loads without any. Only the warning is left at the end.
  OBJModel lenient(true);
  EXPECT_TRUE(lenient.read(failing, false));
  // bad.mtl only warns in lenient mode, so its material and text stay.
  EXPECT_EQ(lenient.message, " line \"Tf 1 1 1\" in " + dir.File("bad.mtl") + " in not valid.\n");
  ASSERT_EQ(lenient.materials.size(), 2u);
  EXPECT_EQ(lenient.materials[0].name, "b");
  EXPECT_EQ(lenient.materials[1].name, "a");
  // The last line of the file was read, so a failed library does not end lenient reading.
  EXPECT_EQ(lenient.vertices->count, 1u);

  // A folder named as a library cannot be opened.
  std::filesystem::create_directory(dir.File("folder.mtl"));
  const std::string folder = dir.Create("d.obj", "mtllib folder.mtl\n");
  OBJModel folderModel(true);
  EXPECT_FALSE(folderModel.read(folder, true));
  EXPECT_EQ(folderModel.message, "Materials file missing: " + dir.File("folder.mtl"));
}

// ---- environment and failures ----

TEST(OBJReader, NumbersIgnoreTheProcessLocale) {
  TempFolder dir;
  dir.Create("m.mtl", "newmtl m\nKd 0.5 0.25 1.5\n");
  // These fractions are exact in binary, so the values can be compared with ==. Read with a comma
  // as the separator, 2.25 would end at the point and give 2.
  const std::string path = dir.Create("m.obj", "mtllib m.mtl\nv 1.5 2.25 -3.125\nvt 0.5 0.75\n");
  OBJModel model(true);
  bool ok = false;
  {
    // In force until the end of this block, so it surrounds the read and not the writing of the
    // files or the checks afterwards.
    const kvltest::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << kvltest::CommaLocale::kWhy;
    // Shows that the locale has really taken effect: the C library stops at the point and gives 1.
    // Without this the test could pass under an ordinary locale and prove nothing.
    float check = 0;
    std::sscanf("1.5", "%f", &check);
    EXPECT_EQ(check, 1.0f) << "the locale should read a comma as the decimal separator";
    ok = model.read(path, true);
  }

  ASSERT_TRUE(ok) << model.message;
  ExpectVector((*model.vertices)[0], 1.5f, 2.25f, -3.125f);
  ExpectVector((*model.textureCoords)[0], 0.5f, 0.75f, 0);
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_EQ(model.materials[0].Kd[1], 0.25);
}

namespace {

// The allocation hook is a plain function without state of its own, so the remaining count is kept
// here and set before each read.
int sBlocksLeft = 0;
// Once the count is used up, each further request gets null, as it would when memory has run out.
void* CountedAllocate(std::size_t bytes) {
  if (sBlocksLeft <= 0) return nullptr;
  --sBlocksLeft;
  return std::malloc(bytes);
}

// Reads text while only `blocks` block allocations succeed.
std::unique_ptr<ReadResult> ReadWithBlocks(const std::string& text, int blocks) {
  // The hook is global, so it is put back after the read; otherwise later tests would be refused
  // their blocks.
  const auto saved = gOBJBlockAllocate;
  sBlocksLeft = blocks;
  gOBJBlockAllocate = CountedAllocate;
  // The ReadResult constructor does the whole read, so the counted hook is in place for exactly
  // that time. Reading is lenient, which makes the failures in the test below ones that even
  // lenient mode does not pass over.
  auto result = std::make_unique<ReadResult>(
      text, false, std::vector<std::pair<std::string, std::string>>{{"lib.mtl", "newmtl skin\n"}});
  gOBJBlockAllocate = saved;
  return result;
}

}  // namespace

TEST(OBJReader, ElementsThatCannotBeStoredLeaveNoTrace) {
  // Material and group are selected before the face, so a face entered in their lists too early
  // would show up once its own storage fails.
  const std::string body = "usemtl skin\ng a\nf 1 2 3\n";

  // The vertex block is granted, the face block is not.
  const auto faceFails = ReadWithBlocks(std::string("mtllib lib.mtl\n") + kTriangle + body, 1);
  EXPECT_FALSE(faceFails->ok);
  EXPECT_EQ((*faceFails)->message, "Out of memory at (f 1 2 3) in " + faceFails->path + "\n");
  EXPECT_EQ((*faceFails)->faces->count, 0u);
  EXPECT_TRUE((*faceFails)->groupNames.empty());
  EXPECT_TRUE((*faceFails)->groups.empty());
  // The material itself stays, as it was loaded before the failure; only its face list has to be
  // empty.
  ASSERT_EQ((*faceFails)->materialFaces.size(), 1u);
  EXPECT_TRUE((*faceFails)->materialFaces[0].faces.empty());

  // With no block at all the first "v" line already fails, and the message quotes that line.
  const auto vertexFails = ReadWithBlocks(kTriangle, 0);
  EXPECT_FALSE(vertexFails->ok);
  EXPECT_EQ((*vertexFails)->message, "Out of memory at (v 0 0 0) in " + vertexFails->path + "\n");
  EXPECT_EQ((*vertexFails)->vertices->count, 0u);
}

TEST(OBJReader, ArbitraryBytesNeverBreakTheModel) {
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  static const char kBytes[] =
      "vtnfgsou/ -+0123456789.e#\n\r\t\0\x80\xff"
      "mtllibusemtl";
  // The length is passed explicitly because the array has a NUL in the middle; only the one that
  // ends the literal is left out.
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // A few valid elements come first, so that random face lines have something to refer to and
    // some can get as far as being stored.
    std::string text = std::string(kTriangle) + "vt 0 0\nvn 0 0 1\n";
    // From 200 to 4199 bytes, so a text may or may not be long enough to reach the split at 1024.
    const std::size_t size = 200 + random() % 4000;
    for (std::size_t i = 0; i < size; ++i) {
      // Mostly OBJ-like bytes, now and then anything at all.
      text += (random() % 8 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    for (const bool strict : {true, false}) {
      // Whether the read succeeds is left open, since random text may fail for many reasons. What
      // was stored up to that point must be consistent in either mode.
      ReadResult r(text, strict);
      ExpectConsistent(*r);
    }
  }
}
