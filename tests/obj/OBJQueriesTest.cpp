// Vertex ranges, group membership, vertex-to-face links, whole-model edits,
// containment and the texture-space tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "obj/OBJBlockArray.h"
#include "obj/OBJModel.h"
#include "tests/obj/OBJTestSupport.h"

using namespace WavefrontOBJ;
using objtest::AddFace;
using objtest::AddVertex;

namespace {

// Vertex i gets (i, 2i, -i), so no two vertices are alike and x tells the index. The swap test
// relies on this: vertex 1 has x = 1, and x = 10 after scaling by 10.
void AddVertices(OBJModel& model, int count) {
  for (int i = 0; i < count; ++i) AddVertex(model, float(i), float(2 * i), float(-i));
}

// Copies the bytes into an integer, so that floats can be compared by representation. With == a
// NaN would differ from itself, and 0.0 and -0.0 would count as equal.
std::uint32_t Bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// ---- vertex ranges ----

TEST(OBJQueries, GroupVertexRanges) {
  OBJModel model(true);
  AddVertices(model, 50);
  // The lowest index comes last and the highest in the middle, so the range has to come from all
  // the corners, not from the first and last: 40 - 10 + 1 = 31 vertices from 10.
  AddFace(model, {11, 40, 10}, {"span"});
  // This face belongs to both groups. It gives "other" the range 20..22 and leaves "span" as it
  // was, since 20..22 already lies within 10..40.
  AddFace(model, {20, 21, 22}, {"other", "span"});
  // Two faces, but both on vertex 7: the lowest and highest index are the same, and the count is
  // then 0, not 1, while first still reports 7.
  AddFace(model, {7}, {"single"});
  AddFace(model, {7}, {"single"});

  struct Case {
    std::uint32_t group;
    unsigned long count, first;
  };
  // groupNames: span, other, single
  const Case cases[] = {
      {0, 31, 10},                     // indices 10, 11, 40 (and 20..22 inside the span)
      {1, 3, 20},          {2, 0, 7},  // one and the same vertex: no usable span
      {3, 0, 50},                      // one past the last group
      {UINT32_MAX, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // 12345 is none of the expected results, so a call that left first unset would fail the check
    // below. For a group that does not exist, first has to come back as the vertex count, here 50.
    unsigned long first = 12345;
    EXPECT_EQ(model.GetGroupVertexRange(c.group, first), c.count);
    EXPECT_EQ(first, c.first);
  }

  // With no vertices the rule for a missing group still holds: first is the vertex count, which is
  // 0 here, and the count is 0.
  const OBJModel empty(true);
  unsigned long first = 12345;
  EXPECT_EQ(empty.GetGroupVertexRange(0, first), 0u);
  EXPECT_EQ(first, 0u);
}

TEST(OBJQueries, SmoothingGroupRangesAndCounts) {
  OBJModel model(true);
  AddVertices(model, 50);
  // Together with the other face of smoothing group 3 this spans 5 to 14: 14 - 5 + 1 = 10 vertices
  // from 5. Vertices 7, 8, 10 and 11 count too, though neither face uses them.
  AddFace(model, {5, 9, 6}, {}, 3);
  AddFace(model, {30, 31, 32}, {}, 0);
  AddFace(model, {12, 14, 13}, {}, 3);
  AddFace(model, {44}, {}, 8);

  struct Case {
    std::uint32_t number;
    unsigned long count, first;
    std::uint32_t faces;
  };
  // The lookup goes by the smoothing number itself, not by its place in a list, and 0 is looked up
  // like the others. Number 77 shows how to tell a missing group from a one-vertex one: both have
  // count 0, but the missing group has no faces and its first is the vertex count.
  const Case cases[] = {
      {3, 10, 5, 2},
      {0, 3, 30, 1},
      {8, 0, 44, 1},   // one-corner face
      {77, 0, 50, 0},  // no face has it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    unsigned long first = 12345;
    EXPECT_EQ(model.GetSmoothingGroupVertexRange(c.number, first), c.count);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(model.GetSmoothingGroupFaceCount(c.number), c.faces);
  }
}

// ---- group membership ----

TEST(OBJQueries, GroupMembership) {
  OBJModel model(true);
  AddVertices(model, 3);
  AddFace(model, {0, 1, 2}, {"a", "b"});
  AddFace(model, {0, 1, 2}, {"b"});
  // Keeps a face without a group beside the grouped ones, so that the fallback name "default" is
  // tested for a face that exists as well as for index 999, which does not.
  AddFace(model, {0, 1, 2});  // in no group

  EXPECT_TRUE(model.IsFaceInGroup(0, "a"));
  EXPECT_TRUE(model.IsFaceInGroup(0, "b"));
  EXPECT_FALSE(model.IsFaceInGroup(1, "a"));
  EXPECT_TRUE(model.IsFaceInGroup(1, "b"));
  // An unknown group name is simply a "no" here, whereas getGroupElements below throws for the
  // same name.
  EXPECT_FALSE(model.IsFaceInGroup(0, "nope"));

  EXPECT_EQ(model.GetFaceGroupName(0), "a");  // first in groupNames order
  EXPECT_EQ(model.GetFaceGroupName(1), "b");
  EXPECT_EQ(model.GetFaceGroupName(2), "default");
  EXPECT_EQ(model.GetFaceGroupName(999), "default");

  EXPECT_EQ(model.getGroupElements("b").faces, (std::vector<std::uint32_t>{0, 1}));
  try {
    model.getGroupElements("nope");
    // Reached only if the call above returned; without it a missing exception would let the test
    // pass unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Out of bounds");
  }
}

TEST(OBJQueries, MembershipOfListsFilledOutOfOrder) {
  OBJModel model(true);
  AddVertices(model, 3);
  // The faces are added without groups, so the membership below comes only from the direct
  // addFaceToGroup calls.
  for (int i = 0; i < 4; ++i) AddFace(model, {0, 1, 2});
  // The list is filled in the order 3, 0, 2, so a lookup may not assume ascending face numbers. A
  // binary search for 3 would look at 0, then at 2, and miss the 3 at the front.
  model.addFaceToGroup("g", 3);
  model.addFaceToGroup("g", 0);
  model.addFaceToGroup("g", 2);
  EXPECT_TRUE(model.IsFaceInGroup(0, "g"));
  EXPECT_TRUE(model.IsFaceInGroup(2, "g"));
  EXPECT_TRUE(model.IsFaceInGroup(3, "g"));
  EXPECT_FALSE(model.IsFaceInGroup(1, "g"));
}

// ---- vertex-to-face links ----

TEST(OBJQueries, LinksWithThirteenFacesOnOneVertex) {
  OBJModel model(true);
  AddVertices(model, 30);
  // Face f uses vertices f + 1, 0 and f + 14. Vertex 0 is thus in all 13 faces, vertices 1 to 26
  // are in one face each, and 27 to 29 are in none.
  for (std::uint32_t f = 0; f < 13; ++f) AddFace(model, {f + 1, 0, f + 14});

  // Before linking the count is -1, which differs from the 0 of a linked vertex without faces. The
  // face lookup returns 0 in that state, which is also a valid face number, so a caller has to
  // check the count first.
  EXPECT_EQ(model.GetVertToFaceCount(0), -1);
  EXPECT_EQ(model.GetFaceForVertexIndex(0, 0), 0u);

  ASSERT_TRUE(model.LinkVertsToFaces());
  ASSERT_NE(model.vertexFaceLinks, nullptr);
  EXPECT_EQ(model.vertexFaceLinks->count, 30u);
  EXPECT_EQ(model.GetVertToFaceCount(0), 13);
  // One entry holds 12 faces, and the thirteenth goes to a second entry chained through next. The
  // count for the vertex is the sum over the chain, 12 + 1.
  const OBJLinks& hub = (*model.vertexFaceLinks)[0];
  EXPECT_EQ(hub.count, 12u);
  ASSERT_NE(hub.next, nullptr);
  EXPECT_EQ(hub.next->count, 1u);
  // The faces come back in the order they were added, and k = 12 has to step over from the first
  // entry to the second.
  for (std::int32_t k = 0; k < 13; ++k) EXPECT_EQ(model.GetFaceForVertexIndex(0, k), std::uint32_t(k));

  struct Case {
    unsigned long vertex;
    std::int32_t k;
    std::int32_t count;  // GetVertToFaceCount(vertex)
    std::uint32_t face;
  };
  // Vertex 5 is the first corner of face 4, as 4 + 1 = 5, so k = 0 gives 4. The last case needs
  // the full width of the index: cut to 32 bits, 1ul << 40 would become 0 and report the 13 faces
  // of vertex 0.
  const Case cases[] = {
      {5, 0, 1, 4},          {5, 1, 1, 0},  // k not below the entry's size
      {5, -1, 1, 0},                        // a negative k is out of range
      {29, 0, 0, 0},                        // a vertex no face uses
      {30, 0, -1, 0},                       // beyond the vertices
      {1ul << 40, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertex);
    EXPECT_EQ(model.GetVertToFaceCount(c.vertex), c.count);
    EXPECT_EQ(model.GetFaceForVertexIndex(c.vertex, c.k), c.face);
  }
}

TEST(OBJQueries, LinksAreBuiltOnceAndSurviveSwaps) {
  OBJModel model(true);
  AddVertices(model, 3);
  AddFace(model, {0, 1, 2});
  ASSERT_TRUE(model.LinkVertsToFaces());
  const OBJLinkArray* links = model.vertexFaceLinks;

  OBJModel other(true);
  AddVertices(other, 3);
  // The counts are equal, so the swap goes through and model gets another vertex array; the links
  // must stay with the model all the same.
  ASSERT_TRUE(model.SwapVertices(other));
  // Added after linking, so vertex 1 is now in two faces while the links still report one. Faces
  // have to be complete before LinkVertsToFaces is called, because a second call returns true
  // without looking at them again.
  AddFace(model, {0, 1, 2});
  EXPECT_TRUE(model.LinkVertsToFaces());
  EXPECT_EQ(model.vertexFaceLinks, links);
  EXPECT_EQ(model.GetVertToFaceCount(1), 1);  // not rebuilt
}

TEST(OBJQueries, LinksThatCannotBeBuiltLeaveNone) {
  OBJModel model(true);
  AddVertices(model, 3);
  AddFace(model, {0, 1, 2});
  // The allocator is a global shared by the whole program. It is put back right after the one call
  // under test and before the checks, so that a failing check cannot leave the refusing one in
  // place.
  const auto saved = gOBJBlockAllocate;
  gOBJBlockAllocate = [](std::size_t) -> void* { return nullptr; };
  const bool linked = model.LinkVertsToFaces();
  gOBJBlockAllocate = saved;
  EXPECT_FALSE(linked);
  EXPECT_EQ(model.vertexFaceLinks, nullptr);
  EXPECT_EQ(model.GetVertToFaceCount(0), -1);
  EXPECT_TRUE(model.LinkVertsToFaces());  // and a later call can still build them
  EXPECT_EQ(model.GetVertToFaceCount(0), 1);
}

// ---- edits ----

TEST(OBJQueries, ReSizeVertsScalesPositionsOnly) {
  OBJModel model(true);
  AddVertex(model, 1, 2, 0);
  AddVertex(model, 3, 0, 0);
  AddVertex(model, 0, 4, 0);
  (*model.vertices)[0].w = 5;
  AddFace(model, {0, 1, 2});
  // A copy, taken before the scaling. The three x values 1, 3 and 0 have a mean of 4/3; after
  // scaling by 2.5 it would be 10/3, so a recomputed centre would show.
  const OBJVector centreBefore = (*model.faces)[0].center;

  model.ReSizeVerts(2.5f);
  const OBJVector& p = (*model.vertices)[0];
  EXPECT_EQ(p.x, 2.5f);
  EXPECT_EQ(p.y, 5.0f);
  EXPECT_EQ(p.z, 0.0f);
  EXPECT_EQ(p.w, 5.0f);
  EXPECT_EQ((*model.faces)[0].center.x, centreBefore.x);  // not recomputed
}

TEST(OBJQueries, FlipAxisInvertsTheSignBit) {
  // Values on which arithmetic negation and flipping the sign bit may part: 0 - 0.0f gives 0.0 and
  // not -0.0, the tiny 1e-42f is subnormal and could be flushed to zero, and a NaN has a sign bit
  // that only a bit comparison sees.
  const float values[] = {0.0f,
                          -0.0f,
                          1.5f,
                          -3.25f,
                          1e-42f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  struct Case {
    std::int32_t axis;
    int flipped;  // 0 x, 1 y, 2 z
  };
  // Axis 0 is x and 1 is y; any other number tried here, 7 and -1 included, flips z.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 2}, Case{-1, 2}}) {
    SCOPED_TRACE(c.axis);
    OBJModel model(true);
    for (const float v : values) AddVertex(model, v, v, v);
    model.FlipAxis(c.axis);
    for (std::uint32_t i = 0; i < model.vertices->count; ++i) {
      const OBJVector& p = (*model.vertices)[i];
      const float coords[] = {p.x, p.y, p.z};
      for (int axis = 0; axis < 3; ++axis) {
        // Only the top bit of the flipped axis may change, and the other two axes must stay as
        // they were. For example 1.5 is 0x3FC00000 and becomes 0xBFC00000.
        const std::uint32_t expected = Bits(values[i]) ^ (axis == c.flipped ? 0x80000000u : 0u);
        EXPECT_EQ(Bits(coords[axis]), expected) << "vertex " << i << " axis " << axis;
      }
    }
    // Twice restores every coordinate bit for bit.
    model.FlipAxis(c.axis);
    for (std::uint32_t i = 0; i < model.vertices->count; ++i) {
      EXPECT_EQ(Bits((*model.vertices)[i].x), Bits(values[i]));
      EXPECT_EQ(Bits((*model.vertices)[i].z), Bits(values[i]));
    }
  }
}

TEST(OBJQueries, FlipAxisRecomputesNormalsAndCentres) {
  OBJModel model(true);
  AddVertex(model, 0, 0, 0);
  AddVertex(model, 1, 0, 0);
  AddVertex(model, 0, 1, 0);
  AddFace(model, {0, 1, 2});
  model.FlipAxis(0);
  const OBJFace& face = (*model.faces)[0];
  // The corner order stays, so the mirrored triangle faces the other way.
  EXPECT_FLOAT_EQ(face.normal.z, -1.0f);
  // The corners' x values are now 0, -1 and 0, so the mean is -1/3. Unlike ReSizeVerts, FlipAxis
  // brings the stored centre up to date.
  EXPECT_FLOAT_EQ(face.center.x, -1.0f / 3.0f);
  EXPECT_EQ(face.vertexIndex[1], 1u);
}

TEST(OBJQueries, SwapVerticesNeedsEqualCounts) {
  OBJModel a(true), b(true);
  AddVertices(a, 100);
  AddVertices(b, 101);
  AddFace(a, {0, 1, 2});
  // The array pointers are kept to show that a refused swap leaves both models with their own
  // arrays.
  OBJVectorArray* const aVertices = a.vertices;
  OBJVectorArray* const bVertices = b.vertices;
  EXPECT_FALSE(a.SwapVertices(b));
  EXPECT_EQ(a.vertices, aVertices);
  EXPECT_EQ(b.vertices, bVertices);
  EXPECT_EQ(a.vertices->count, 100u);

  OBJModel c(true);
  AddVertices(c, 100);
  // Scaling makes the two arrays tell apart: vertex 1 has x = 10 here and x = 1 in a.
  c.ReSizeVerts(10.0f);
  OBJVectorArray* const cVertices = c.vertices;
  ASSERT_TRUE(a.SwapVertices(c));
  EXPECT_EQ(a.vertices, cVertices);
  EXPECT_EQ(c.vertices, aVertices);
  EXPECT_EQ((*a.vertices)[1].x, 10.0f);
  // The face was added over x values 0, 1 and 2, mean 1. With the swapped-in vertices the mean
  // would be 10, so after a swap the centres still describe the old positions.
  EXPECT_EQ((*a.faces)[0].center.x, 1.0f);  // nothing recomputed
  EXPECT_EQ(c.faces->count, 0u);
}

// ---- containment and export ----

TEST(OBJQueries, ContainsIsExact) {
  OBJVectorArray array(4);
  array.push_back(OBJVector{1, 2, 3, 1});
  array.push_back(OBJVector{NAN, 0, 0, 1});
  EXPECT_TRUE(array.Contains(OBJVector{1, 2, 3, 1}));
  // nextafter gives the closest float above 3, so even a very small tolerance in the comparison
  // would make this check fail.
  EXPECT_FALSE(array.Contains(OBJVector{1, 2, std::nextafter(3.0f, 4.0f), 1}));
  EXPECT_FALSE(array.Contains(OBJVector{1, 2, 3, 0}));
  EXPECT_FALSE(array.Contains(OBJVector{NAN, 0, 0, 1}));  // NaN matches nothing
}

TEST(OBJQueries, SubsetOfModels) {
  OBJModel empty1(true), empty2(true), small(true), large(true);
  // Unlike the mathematical empty set, a model without vertices is a subset of nothing, not even
  // of another empty model.
  EXPECT_FALSE(empty1.IsSubsetOf(empty2));
  EXPECT_FALSE(empty1.IsSubsetOf(large));
  AddVertex(small, 1, 2, 3);
  AddVertex(small, 4, 5, 6);
  // The vertices of small appear here in reverse order with a foreign one between them, so neither
  // order nor adjacency may matter.
  AddVertex(large, 4, 5, 6);
  AddVertex(large, 7, 8, 9);
  AddVertex(large, 1, 2, 3);
  EXPECT_TRUE(small.IsSubsetOf(large));
  EXPECT_FALSE(large.IsSubsetOf(small));
  EXPECT_FALSE(small.IsSubsetOf(empty1));
}

TEST(OBJQueries, ExtractVerticesWritesFourFloatsEach) {
  // With two vectors to a block, the third one starts a second block, so the export has to
  // continue across the boundary without a gap.
  OBJVectorArray array(2);
  for (int i = 0; i < 3; ++i)
    array.push_back(OBJVector{float(i), 10.0f + float(i), 20.0f + float(i), 1.0f + float(i)});
  std::vector<float> out(12, -1.0f);
  array.ExtractVertices(out.data());
  EXPECT_EQ(out, (std::vector<float>{0, 10, 20, 1, 1, 11, 21, 2, 2, 12, 22, 3}));
}

// ---- texture space ----

namespace {

// A model with the unit square in texture space as face 0.
struct UnitSquare {
  OBJModel model{true};
  // Kept beside the model and not added to it; the tests hand it to the calls themselves and can
  // alter copies of it.
  OBJFace face;
  UnitSquare() {
    // The corners run counter-clockwise, and corner i uses vertex i and texture coordinate i, so
    // one index serves both.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::uint32_t i = 0; i < 4; ++i) {
      AddVertex(model, uv[i][0], uv[i][1], 0);
      model.textureCoords->push_back(OBJVector{uv[i][0], uv[i][1], 0, 1});
      face.addVertex(i, i, 0, true, false);
    }
  }
};

}  // namespace

TEST(OBJQueries, InsideTextureOnTheUnitSquare) {
  UnitSquare square;
  struct Case {
    double u, v;
    bool inside;
  };
  // The square is half open, so that a point on an edge shared by two neighbouring squares belongs
  // to just one of them: (1, 0.5) is outside here but on the left edge of the next square.
  const Case cases[] = {
      {0.5, 0.5, true},   {0, 0.5, true},    {0.5, 0, true},  // left and bottom edges count
      {1, 0.5, false},    {0.5, 1, false},                    // right and top do not
      {-0.1, 0.5, false}, {0.5, 1.5, false}, {0.999, 0.999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
    EXPECT_EQ(square.model.insideTexture(square.face, c.u, c.v), c.inside);
  }

  // Without usable texture coordinates nothing is inside, and nothing is read
  // beyond textureCoords.
  OBJFace untextured = square.face;
  untextured.hasTexture = false;
  EXPECT_FALSE(square.model.insideTexture(untextured, 0.5, 0.5));
  OBJFace beyond = square.face;
  // The model has four texture coordinates, 0 to 3, so 4 is the first index beyond them. One bad
  // corner is enough to make the whole test false.
  beyond.textureIndex[2] = 4;
  EXPECT_FALSE(square.model.insideTexture(beyond, 0.5, 0.5));
}

TEST(OBJQueries, IntersectTextureClipsSegments) {
  UnitSquare square;
  struct Case {
    OBJVector a, b;
    bool hit;
    float entryX, entryY, exitX, exitY;
  };
  // The first segment runs from x = -1 to x = 2 and is cut at a third and two thirds of its
  // length, at x = 0 and x = 1. An end that lies inside is kept as entry or exit. The last segment
  // reaches x = 0 only at its end, where y is already 3.
  const Case cases[] = {
      {{-1, 0.5f, 0, 1}, {2, 0.5f, 0, 1}, true, 0, 0.5f, 1, 0.5f},
      {{0.25f, 0.25f, 0, 1}, {0.75f, 0.5f, 0, 1}, true, 0.25f, 0.25f, 0.75f, 0.5f},  // inside
      {{0.5f, -1, 0, 1}, {0.5f, 0.5f, 0, 1}, true, 0.5f, 0, 0.5f, 0.5f},
      {{-1, 1.5f, 0, 1}, {2, 1.5f, 0, 1}, false, 0, 0, 0, 0},  // parallel, outside
      {{-2, 0, 0, 1}, {0, 3, 0, 1}, false, 0, 0, 0, 0},        // misses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y);
    OBJVector entry, exit;
    ASSERT_EQ(square.model.intersectTexture(c.a, c.b, square.face, entry, exit), c.hit);
    // After a miss the entry and exit points are not checked; the zeros in the table are only
    // fillers.
    if (!c.hit) continue;
    EXPECT_FLOAT_EQ(entry.x, c.entryX);
    EXPECT_FLOAT_EQ(entry.y, c.entryY);
    EXPECT_FLOAT_EQ(exit.x, c.exitX);
    EXPECT_FLOAT_EQ(exit.y, c.exitY);
    EXPECT_EQ(entry.w, 1.0f);
  }

  // A point: the entry and exit are the point, the result its inside test.
  const OBJVector point{0.5f, 0.5f, 0, 7};
  OBJVector entry, exit;
  EXPECT_TRUE(square.model.intersectTexture(point, point, square.face, entry, exit));
  EXPECT_EQ(entry.w, 7.0f);
  EXPECT_EQ(exit.x, 0.5f);
  const OBJVector outside{1.5f, 0.5f, 0, 1};
  EXPECT_FALSE(square.model.intersectTexture(outside, outside, square.face, entry, exit));
}
