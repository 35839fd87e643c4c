// A program outside the tree, built against an installed kvlbridge: it loads
// a model through the commands, reads the model and a setting through the
// exported globals, and checks the version. Prints one line and exits 0 when
// all of it holds.
#include <kvlbridge/obj/OBJModel.h>
#include <kvlbridge/obj/OBJVectorArray.h>
#include <kvlbridge/plugin/Commands.h>
#include <kvlbridge/plugin/PluginState.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer MODEL.obj EXPECTED_VERSION\n");
    return 2;
  }
  char message[256] = {};
  const float groups = LoadOBJFile(argv[1], 0, message, sizeof message, nullptr, 0, nullptr);
  if (groups < 1 || gOBJModel == nullptr) {
    std::fprintf(stderr, "LoadOBJFile returned %g: %s\n", groups, message);
    return 1;
  }
  const unsigned vertices = gOBJModel->vertices->count;
  const float faces = GetOBJInfo("faceCount", 0, nullptr, 0, nullptr, 0, nullptr);
  SetThumbnail("width", 77, nullptr, 0, nullptr, 0, nullptr);
  const float version = Version(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  std::printf("groups %g, vertices %u, faces %g, thumbnail width %d, version %g\n", groups, vertices, faces,
              static_cast<int>(gThumbnailWidth), version);
  FreeOBJModel(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  const bool ok = gOBJModel == nullptr && gThumbnailWidth == 77 && version == std::strtof(argv[2], nullptr);
  return ok ? 0 : 1;
}
