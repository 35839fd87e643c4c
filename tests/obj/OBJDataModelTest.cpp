// The element records and block arrays of the OBJ model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "obj/OBJBlockArray.h"
#include "obj/OBJModel.h"
#include "tests/obj/OBJTestSupport.h"

using namespace WavefrontOBJ;

namespace {

// EXPECT_FLOAT_EQ allows 4 units in the last place, enough for rounding in results such as 0.6f.
void ExpectVector(const OBJVector& v, float x, float y, float z, float w) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
  EXPECT_FLOAT_EQ(v.w, w);
}

// An unset vector is (0, 0, 0, 1), not all zeros. The comparison is exact because these values are
// assigned, not computed.
void ExpectUnset(const OBJVector& v) {
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(v.w, 1.0f);
}

// Lets the first `allowed` block allocations through, then refuses all.
int sAllocationsLeft = 0;
// The hook is a plain function pointer and can carry no state, so the remaining count lives in a
// file-level variable.
void* LimitedAllocate(std::size_t bytes) {
  if (sAllocationsLeft <= 0) return nullptr;
  --sAllocationsLeft;
  return std::malloc(bytes);
}

// Installs the limited allocator for the current scope and puts the saved one back at the end,
// also when an ASSERT returns early. Only the pointer is restored, not the count, so limits should
// not be nested.
class BlockAllocationLimit {
 public:
  explicit BlockAllocationLimit(int allowed) : saved_(gOBJBlockAllocate) {
    sAllocationsLeft = allowed;
    gOBJBlockAllocate = LimitedAllocate;
  }
  ~BlockAllocationLimit() { gOBJBlockAllocate = saved_; }

 private:
  void* (*saved_)(std::size_t);
};

}  // namespace

TEST(OBJVector, CrossAndNormalize) {
  const OBJVector a{1, 2, 3, 9};
  const OBJVector b{4, 5, 6, 9};
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). The 9s in w take no part, and the result's w
  // is 1.
  ExpectVector(a.cross(b), -3, 6, -3, 1);

  // w is scaled with the rest.
  const OBJVector n = OBJVector{3, 0, 4, 2}.normalizeTo1();
  // The length comes from x, y and z alone: sqrt(9 + 16) = 5, so w = 2 becomes 2 / 5 = 0.4.
  ExpectVector(n, 0.6f, 0, 0.8f, 0.4f);

  // A zero length is not caught by normalizeTo1: the result is not finite, so a caller that may
  // have a zero vector must check for it.
  const OBJVector zero = OBJVector{0, 0, 0, 1}.normalizeTo1();
  EXPECT_FALSE(std::isfinite(zero.x));
  EXPECT_FALSE(std::isfinite(zero.w));
}

TEST(OBJVector, RotateTurnsAboutZThenYThenX) {
  const double quarter = std::numbers::pi / 2;
  // About z then x: (1,0,0) -> (0,1,0) -> (0,0,1). The other order would
  // leave it at (0,1,0).
  OBJVector v{1, 0, 0, 7};
  v.rotate(quarter, 0, quarter);
  // The cosine of the rounded quarter turn is not exactly 0, hence the tolerance.
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, 0, 1e-6);
  EXPECT_NEAR(v.z, 1, 1e-6);
  EXPECT_EQ(v.w, 7.0f);

  // About y alone: x'' = z sin + x cos, z' = -x sin + z cos.
  OBJVector u{1, 0, 0, 1};
  u.rotate(0, quarter, 0);
  EXPECT_NEAR(u.x, 0, 1e-6);
  // With x = 1 and z = 0, z' = -1 * sin(90 degrees) + 0 = -1.
  EXPECT_NEAR(u.z, -1, 1e-6);
}

TEST(OBJFace, ConstructionCopyAndAssignment) {
  OBJFace face;
  EXPECT_EQ(face.vertexCount, 0u);
  EXPECT_FALSE(face.hasTexture);
  EXPECT_FALSE(face.hasNormal);
  EXPECT_EQ(face.smoothingGroup, 0u);
  EXPECT_EQ(face.materialIndex, -1);
  ExpectUnset(face.normal);
  ExpectUnset(face.center);
  for (std::uint32_t i = 0; i < kOBJMaxFaceVertices; ++i) {
    // The OR is zero only if all three indices are, so one check covers the three arrays in every
    // slot.
    ASSERT_EQ(face.vertexIndex[i] | face.textureIndex[i] | face.normalIndex[i], 0u);
  }

  face.addVertex(4, 5, 6, true, true);
  face.smoothingGroup = 3;
  face.materialIndex = 2;
  face.normal = OBJVector{0, 0, 1, 1};
  face.center = OBJVector{1, 2, 3, 1};

  // A copy drops the derived normal and centre; assignment keeps them.
  const OBJFace copy(face);
  EXPECT_EQ(copy.vertexCount, 1u);
  EXPECT_EQ(copy.vertexIndex[0], 4u);
  EXPECT_EQ(copy.textureIndex[0], 5u);
  EXPECT_EQ(copy.normalIndex[0], 6u);
  EXPECT_TRUE(copy.hasTexture && copy.hasNormal);
  EXPECT_EQ(copy.smoothingGroup, 3u);
  EXPECT_EQ(copy.materialIndex, 2);
  ExpectUnset(copy.normal);
  ExpectUnset(copy.center);

  // Declared first and assigned afterwards on purpose: "OBJFace assigned = face" would call the
  // copy constructor and lose the normal and centre.
  OBJFace assigned;
  assigned = face;
  EXPECT_EQ(assigned.vertexIndex[0], 4u);
  ExpectVector(assigned.normal, 0, 0, 1, 1);
  ExpectVector(assigned.center, 1, 2, 3, 1);
}

// A corner is recognised by its vertex index alone. A repeat returns true yet changes neither the
// stored indices nor the flags; false means that the face is full.
TEST(OBJFace, AddVertexSkipsRepeatsAndStopsAt88) {
  OBJFace face;
  EXPECT_TRUE(face.addVertex(7, 1, 2, false, true));
  EXPECT_TRUE(face.addVertex(7, 9, 9, true, false));  // already there: unchanged
  EXPECT_EQ(face.vertexCount, 1u);
  EXPECT_EQ(face.textureIndex[0], 1u);
  EXPECT_FALSE(face.hasTexture);
  EXPECT_TRUE(face.hasNormal);

  OBJFace full;
  for (std::uint32_t v = 0; v < 88; ++v) ASSERT_TRUE(full.addVertex(v, 0, 0, false, false));
  EXPECT_EQ(full.vertexCount, 88u);
  // A refused corner must leave no trace, so its texture flag is not taken over either.
  EXPECT_FALSE(full.addVertex(88, 0, 0, true, true));
  EXPECT_EQ(full.vertexCount, 88u);
  EXPECT_FALSE(full.hasTexture);
  // This holds only if the search for a repeat comes before the check for a full face.
  EXPECT_TRUE(full.addVertex(5, 0, 0, false, false));  // a repeat is still fine
}

TEST(OBJFace, NormalUsesFirstThreeCornersCentreUsesAll) {
  OBJModel model(true);
  objtest::AddVertex(model, 0, 0, 0);
  objtest::AddVertex(model, 2, 0, 0);
  objtest::AddVertex(model, 0, 2, 0);
  objtest::AddVertex(model, 2, 2, 8);  // off the plane of the first three

  OBJFace quad;
  for (std::uint32_t v : {0u, 1u, 2u, 3u}) quad.addVertex(v, 0, 0, false, false);
  quad.ComputeNormalAndCenter(*model.vertices);
  // The edges (2,0,0) and (0,2,0) give the cross product (0,0,4) with w = 1; normalizing divides
  // all four by 4. The fourth corner would tilt the normal if it were used.
  ExpectVector(quad.normal, 0, 0, 1, 0.25f);  // w = 1 / |cross| = 1/4
  // The average over four corners: x = (0+2+0+2)/4 = 1, y = (0+0+2+2)/4 = 1, z = 8/4 = 2.
  ExpectVector(quad.center, 1, 1, 2, 1);
}

TEST(OBJFace, FacesWithFewerThanThreeCornersGetTheUnsetNormal) {
  OBJModel model(true);
  objtest::AddVertex(model, 4, 6, 8);
  objtest::AddVertex(model, 2, 2, 2);

  OBJFace empty;
  // With no corners there is nothing to average, and the centre must come out unset instead of
  // being divided by zero.
  empty.ComputeNormalAndCenter(*model.vertices);
  ExpectUnset(empty.normal);
  ExpectUnset(empty.center);

  OBJFace line;
  line.addVertex(0, 0, 0, false, false);
  line.addVertex(1, 0, 0, false, false);
  line.ComputeNormalAndCenter(*model.vertices);
  ExpectUnset(line.normal);
  // Two corners span no plane but still have a midpoint: (4+2)/2 = 3, (6+2)/2 = 4, (8+2)/2 = 5.
  ExpectVector(line.center, 3, 4, 5, 1);
}

// Texture and normal indices stay in their slots, so after the call vertex 3 sits beside texture
// index 4, which was added with vertex 0. The stored face normal is not flipped either.
TEST(OBJFace, ReverseFaceTurnsVertexOrderOnly) {
  OBJFace face;
  for (std::uint32_t i = 0; i < 4; ++i) face.addVertex(i, 4 + i, 8 + i, true, true);
  face.normal = OBJVector{0, 0, 1, 1};
  face.ReverseFace();
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(face.vertexIndex[i], 3 - i);
    EXPECT_EQ(face.textureIndex[i], 4 + i);
    EXPECT_EQ(face.normalIndex[i], 8 + i);
  }
  ExpectVector(face.normal, 0, 0, 1, 1);

  // With an odd number of corners the middle one keeps its place.
  OBJFace odd;
  for (std::uint32_t v : {5u, 6u, 7u}) odd.addVertex(v, 0, 0, false, false);
  odd.ReverseFace();
  EXPECT_EQ(odd.vertexIndex[0], 7u);
  EXPECT_EQ(odd.vertexIndex[1], 6u);
  EXPECT_EQ(odd.vertexIndex[2], 5u);
}

TEST(OBJLinks, ThirteenthFaceGoesToTheNextNode) {
  OBJLinks links;
  for (std::uint32_t f = 100; f < 113; ++f) ASSERT_TRUE(links.push_back(f));
  // count is what this node holds itself, at most 12; size() adds up the chain.
  EXPECT_EQ(links.count, 12u);
  ASSERT_NE(links.next, nullptr);
  EXPECT_EQ(links.next->count, 1u);
  EXPECT_EQ(links.size(), 13u);
  EXPECT_EQ(links[0], 100u);
  EXPECT_EQ(links[11], 111u);
  // Index 12 is past the first node's 12 entries, so it is entry 0 of the next node.
  EXPECT_EQ(links[12], 112u);

  // Long chains: 30 entries take three nodes.
  for (std::uint32_t f = 113; f < 130; ++f) links.push_back(f);
  EXPECT_EQ(links.size(), 30u);
  EXPECT_EQ(links[29], 129u);
  ASSERT_NE(links.next->next, nullptr);
  EXPECT_EQ(links.next->next->next, nullptr);
  // After freeing, next must be null so that the head keeps no pointer to a released node.
  links.FreeChain();
  EXPECT_EQ(links.next, nullptr);
}

// A list per polygroup: a first step of a kilobyte per list made a file of
// 200,000 one-face groups take 800 MB. Large lists still grow by a share of
// their size, so a group of millions of faces is copied a few dozen times.
TEST(OBJElementList, StartsSmall_GrowsByHalf_KeepsDuplicates_CopiesBySize) {
  OBJElementList list;
  list.addFace(3);
  EXPECT_LE(list.faces.capacity(), 8u);
  int growths = 0;
  for (std::uint32_t f = 1; f < 1000000; ++f) {
    // A changed capacity is the sign that the vector was reallocated and its elements copied.
    const std::size_t before = list.faces.capacity();
    list.addFace(3);
    if (list.faces.capacity() != before) {
      ++growths;
      EXPECT_GE(list.faces.capacity(), before + before / 2);
    }
  }
  // Growing by half from 8 entries passes a million after about 29 steps, so 40 leaves some room
  // while ruling out growth by a fixed amount.
  EXPECT_LE(growths, 40);
  // The first face and 999,999 more, all number 3: duplicates are not merged.
  EXPECT_EQ(list.size(), 1000000u);

  const OBJElementList copy(list);
  EXPECT_EQ(copy.faces, list.faces);
  // A copy takes just the room its elements need, without the spare capacity of the source.
  EXPECT_EQ(copy.faces.capacity(), 1000000u);
}

TEST(OBJElementList, ContainsWithAndWithoutAscendingOrder) {
  OBJElementList ascending;
  // The repeated 4 keeps the list ascending, and 5 is a missing value inside the range rather than
  // beyond its ends.
  for (std::uint32_t f : {1u, 4u, 4u, 9u}) ascending.addFace(f);
  EXPECT_TRUE(ascending.contains(4));
  EXPECT_TRUE(ascending.contains(9));
  EXPECT_FALSE(ascending.contains(5));

  OBJElementList shuffled;
  // A binary search for 1 here would look at the middle, move left and end at the 9, so the answer
  // must not rely on order when the list has none.
  for (std::uint32_t f : {9u, 1u, 7u}) shuffled.addFace(f);
  EXPECT_TRUE(shuffled.contains(1));
  EXPECT_TRUE(shuffled.contains(7));
  EXPECT_FALSE(shuffled.contains(8));
}

TEST(OBJBlockArrays, ElementsNeverMoveAcrossABlockBoundary) {
  OBJVectorArray vectors(3);
  // No block exists before the first push_back, which is why lastBlock starts at -1.
  EXPECT_EQ(vectors.lastBlock, -1);
  EXPECT_TRUE(vectors.blocks.empty());
  ASSERT_TRUE(vectors.push_back(OBJVector{1, 2, 3, 1}));
  const OBJVector* first = &vectors[0];
  // Four elements in blocks of three: index 3 is slot 0 of block 1. The pointer taken before must
  // still be the address of element 0, since other code may hold such pointers while the array
  // grows.
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(vectors.push_back(OBJVector{float(i), 0, 0, 1}));
  EXPECT_EQ(vectors.count, 4u);
  EXPECT_EQ(vectors.lastBlock, 1);
  EXPECT_EQ(vectors.blocks.size(), 2u);
  EXPECT_EQ(&vectors[0], first);
  EXPECT_EQ(vectors[3].x, 3.0f);

  // Faces are stored whole, derived normal and centre included.
  OBJFaceArray faces(2);
  OBJFace face;
  face.addVertex(1, 0, 0, false, false);
  face.normal = OBJVector{0, 1, 0, 1};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(faces.push_back(face));
  const OBJFace* second = &faces[1];
  ASSERT_TRUE(faces.push_back(face));
  EXPECT_EQ(&faces[1], second);
  EXPECT_EQ(faces.lastBlock, 1);
  ExpectVector(faces[2].normal, 0, 1, 0, 1);
}

TEST(OBJBlockArrays, FailedBlockAllocationLeavesTheArrayAsItWas) {
  OBJVectorArray vectors(2);
  // One block of two elements is allowed, so the third push_back is the first to need a refused
  // allocation. Declared after the array, the limit ends before the array is destroyed.
  BlockAllocationLimit limit(1);
  EXPECT_TRUE(vectors.push_back(OBJVector{1, 0, 0, 1}));
  EXPECT_TRUE(vectors.push_back(OBJVector{2, 0, 0, 1}));
  EXPECT_FALSE(vectors.push_back(OBJVector{3, 0, 0, 1}));
  EXPECT_EQ(vectors.count, 2u);
  EXPECT_EQ(vectors.lastBlock, 0);
  EXPECT_EQ(vectors.blocks.size(), 1u);
}

TEST(OBJBlockArraysDeathTest, IndexBeyondTheBlocksStopsNamingTheOperation) {
  OBJVectorArray vectors(4);
  vectors.push_back(OBJVector{});
  // With blocks of four, index 4 is the first slot of block 1, which was never allocated. The
  // statement runs in a child process, so the test itself goes on.
  EXPECT_DEATH((void)vectors[4], "operator\\[\\]");
  OBJFaceArray faces(4);
  EXPECT_DEATH((void)faces[0], "operator\\[\\]");
}

TEST(OBJFaceArray, FaceTypeCountAndExtractFaceIndices) {
  OBJFaceArray faces(4);
  auto push = [&](std::initializer_list<std::uint32_t> corners) {
    OBJFace face;
    for (std::uint32_t v : corners) face.addVertex(v, 0, 0, false, false);
    faces.push_back(face);
  };
  push({0, 1, 2, 3});
  push({4, 5, 6, 7});

  // Starts at a wrong value to show that the call writes 0 even when it returns null.
  std::uint32_t count = 99;
  EXPECT_EQ(faces.FaceTypeCount(3), 0u);
  EXPECT_EQ(faces.ExtractFaceIndices(3, count), nullptr);
  EXPECT_EQ(count, 0u);

  // The triangle must be left out of the quads' indices below.
  push({8, 9, 10});
  EXPECT_EQ(faces.FaceTypeCount(4), 2u);
  // The caller owns the returned array and must release it with delete[], as this unique_ptr does.
  std::unique_ptr<std::uint32_t[]> quads(faces.ExtractFaceIndices(4, count));
  ASSERT_NE(quads, nullptr);
  EXPECT_EQ(count, 2u);
  // Corners of the matching faces lie end to end in face order, two faces of four making 8
  // indices.
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(quads[i], i);
}

TEST(OBJLinkArray, ReserveGivesEveryVertexAnEmptyEntry) {
  OBJLinkArray links(4);
  ASSERT_TRUE(links.reserve(9));
  EXPECT_EQ(links.count, 9u);
  // Nine entries in blocks of four need three blocks, the last holding a single entry.
  EXPECT_EQ(links.blocks.size(), 3u);
  EXPECT_EQ(links.lastBlock, 2);
  for (std::uint32_t v = 0; v < 9; ++v) {
    EXPECT_EQ(links[v].count, 0u);
    EXPECT_EQ(links[v].next, nullptr);
  }
  EXPECT_FALSE(links.reserve(1));  // only while empty
  // Chains behind entries are released with the array (checked by the leak
  // sanitizer).
  for (std::uint32_t f = 0; f < 40; ++f) links[8].push_back(f);

  OBJLinkArray failing(4);
  BlockAllocationLimit limit(1);
  // The first block is granted and the second refused. count stays 0, so no entry counts as usable
  // although one block is held.
  EXPECT_FALSE(failing.reserve(9));
  EXPECT_EQ(failing.count, 0u);
  EXPECT_EQ(failing.blocks.size(), 1u);  // what was obtained stays
}

// The flag chooses between two sets of block sizes, the large one four times the small; texture
// coordinates get twice the block size of the other arrays in both.
TEST(OBJModel, ConstructionPicksBlockSizes) {
  const OBJModel small(true);
  EXPECT_EQ(small.vertices->blockSize, 4000u);
  EXPECT_EQ(small.normals->blockSize, 4000u);
  EXPECT_EQ(small.faces->blockSize, 4000u);
  EXPECT_EQ(small.textureCoords->blockSize, 8000u);
  // Face links are not built with the model, so code using them must allow for null.
  EXPECT_EQ(small.vertexFaceLinks, nullptr);
  EXPECT_EQ(small.smoothingGroupCount, 0u);
  EXPECT_TRUE(small.message.empty());

  const OBJModel large(false);
  EXPECT_EQ(large.vertices->blockSize, 16000u);
  EXPECT_EQ(large.faces->blockSize, 16000u);
  EXPECT_EQ(large.textureCoords->blockSize, 32000u);
}

// gNullFace has the values of a fresh OBJFace, with -1 as its material because 0 is a possible
// index. gZeroVector has w = 1 despite its name.
TEST(OBJModel, SharedConstantsStandForNothing) {
  EXPECT_EQ(gNullFace.vertexCount, 0u);
  EXPECT_EQ(gNullFace.materialIndex, -1);
  EXPECT_EQ(gZeroLinks.count, 0u);
  EXPECT_EQ(gZeroLinks.next, nullptr);
  ExpectUnset(gZeroVector);
}
