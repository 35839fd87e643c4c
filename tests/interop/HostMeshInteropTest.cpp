// The host mesh that kvlhost saves after a mask and a crease transfer, read
// back by tinyobjloader: the mask as vertex colours, the faces, and the
// creased edges as line elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include "host/HostRun.h"
#include "support/TestFiles.h"

namespace {

TEST(HostMeshInterop, TinyObjLoaderReadsMaskColoursFacesAndCreaseLines) {
  const kvltest::TempFolder folder("kvl-meshinterop");
  const std::string& dir = folder.path();
  const std::string model = std::string(KVL_FIXTURES) + "/host/parts.obj";
  const std::string out = dir + "/mesh.obj";
  const HostRun run = RunHost("--mesh '" + model + "' --save-mesh '" + out + "' run -",
                              "LoadOBJFile \"" + model +
                                  "\"\nSetMesh3DInfo maskValue 255\n"
                                  "SetMesh3DFromOBJGroup mask 1\nSetMesh3DFromOBJGroup crease 1\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, out.c_str(), nullptr, false))
      << err;
  EXPECT_EQ(err, "");
  ASSERT_EQ(attrib.vertices.size(), 7u * 3);
  ASSERT_EQ(attrib.colors.size(), 7u * 3);
  // Group 1 is the quad on vertices 0, 1, 4, 3.
  // Fully masked in the mask blue (0x1E5AE6), unmasked neutral grey (0xD4D4D4).
  const bool masked[] = {true, true, false, true, true, false, false};
  const float blue[3] = {30 / 255.0f, 90 / 255.0f, 230 / 255.0f};
  for (int v = 0; v < 7; ++v) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(attrib.colors[v * 3 + c], masked[v] ? blue[c] : 212 / 255.0f, 1e-6) << v;
    }
  }
  std::size_t faces = 0;
  std::vector<int> lineIndices;
  for (const tinyobj::shape_t& shape : shapes) {
    faces += shape.mesh.num_face_vertices.size();
    for (const tinyobj::index_t& i : shape.lines.indices) lineIndices.push_back(i.vertex_index);
  }
  EXPECT_EQ(faces, 3u);
  EXPECT_EQ(lineIndices, (std::vector<int>{1, 4, 4, 3}));
}

}  // namespace
