// Vertex-to-face links of a model large enough for the prepared link blocks,
// against links gathered the plain way: every vertex lists the same faces in
// the same order, and the link array has the blocks reserve() gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "obj/OBJModel.h"

using namespace WavefrontOBJ;

namespace {

TEST(OBJLinkDifferential, ManyVerticesLinkAsThePlainLoopLinksThem) {
  constexpr std::uint32_t kVertices = (1u << 18) + 4321;  // beyond a whole block, too
  OBJModel model(true);
  for (std::uint32_t v = 0; v < kVertices; ++v) {
    ASSERT_TRUE(model.vertices->push_back(OBJVector{float(v), 0.0f, 0.0f, 1.0f}));
  }
  std::mt19937 random(31);
  std::vector<std::vector<std::uint32_t>> expected(kVertices);
  for (std::uint32_t f = 0; f < 300000; ++f) {
    OBJFace face;
    // Mostly nearby corners, some vertices shared by dozens of faces, so
    // that link nodes overflow into their chains.
    const std::uint32_t base = f % 7 == 0 ? random() % 16 : random() % kVertices;
    const std::uint32_t corners = 1 + random() % 6;
    for (std::uint32_t c = 0; c < corners; ++c) {
      face.addVertex((base + c * (1 + random() % 3)) % kVertices, 0, 0, false, false);
    }
    ASSERT_TRUE(model.faces->push_back(face));
    for (std::uint32_t c = 0; c < face.vertexCount; ++c) expected[face.vertexIndex[c]].push_back(f);
  }

  ASSERT_TRUE(model.LinkVertsToFaces());
  const OBJLinkArray& links = *model.vertexFaceLinks;
  ASSERT_EQ(links.count, kVertices);
  const std::uint32_t blocks = (kVertices + links.blockSize - 1) / links.blockSize;
  EXPECT_EQ(links.blocks.size(), blocks);
  EXPECT_EQ(links.lastBlock, static_cast<std::int32_t>(blocks) - 1);
  for (std::uint32_t v = 0; v < kVertices; ++v) {
    ASSERT_EQ(model.GetVertToFaceCount(v), static_cast<std::int32_t>(expected[v].size())) << v;
    for (std::size_t k = 0; k < expected[v].size(); ++k) {
      ASSERT_EQ(model.GetFaceForVertexIndex(v, static_cast<std::int32_t>(k)), expected[v][k])
          << v << " #" << k;
    }
  }
  // Entries past the last vertex are empty, as reserve() leaves them.
  const OBJLinks& spare = links.blocks.back()[links.blockSize - 1];
  EXPECT_EQ(spare.count, 0u);
  EXPECT_EQ(spare.next, nullptr);
}

TEST(OBJLinkDifferential, VerticesNoFaceReachesStillGetTheirEntries) {
  // The faces use the first vertices only, so the blocks behind them are
  // appended after the last face.
  constexpr std::uint32_t kVertices = (1u << 19) + 17;
  OBJModel model(true);
  for (std::uint32_t v = 0; v < kVertices; ++v) {
    ASSERT_TRUE(model.vertices->push_back(OBJVector{}));
  }
  for (std::uint32_t f = 0; f < 20; ++f) {
    OBJFace face;
    face.addVertex(f, 0, 0, false, false);
    face.addVertex(f + 1, 0, 0, false, false);
    face.addVertex(f + 2, 0, 0, false, false);
    ASSERT_TRUE(model.faces->push_back(face));
  }
  ASSERT_TRUE(model.LinkVertsToFaces());
  const OBJLinkArray& links = *model.vertexFaceLinks;
  EXPECT_EQ(links.count, kVertices);
  EXPECT_EQ(links.blocks.size(), (kVertices + links.blockSize - 1) / links.blockSize);
  EXPECT_EQ(model.GetVertToFaceCount(2), 3);
  EXPECT_EQ(model.GetFaceForVertexIndex(21, 0), 19u);
  EXPECT_EQ(model.GetVertToFaceCount(22), 0);
  EXPECT_EQ(model.GetVertToFaceCount(kVertices - 1), 0);
  EXPECT_EQ(model.GetVertToFaceCount(kVertices), -1);
}

}  // namespace
