// A program outside the tree, built against an installed kvlbridge: it loads
// a model through the commands, reads it through the OBJ classes, and checks
// the version. Prints one line and exits 0 when all of it holds.
#include <kvlbridge/obj/OBJModel.h>
#include <kvlbridge/obj/OBJVectorArray.h>
#include <kvlbridge/plugin/Commands.h>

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
  if (groups < 1) {
    std::fprintf(stderr, "LoadOBJFile returned %g: %s\n", groups, message);
    return 1;
  }
  const float faces = GetOBJInfo("faceCount", 0, nullptr, 0, nullptr, 0, nullptr);
  FreeOBJModel(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  // The same file through the library's classes.
  WavefrontOBJ::OBJModel model(false);
  const bool read = model.read(argv[1], false);
  const unsigned vertices = read ? model.vertices->count : 0;
  const float version = Version(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  std::printf("groups %g, vertices %u, faces %g, version %g\n", groups, vertices, faces, version);
  return read && version == std::strtof(argv[2], nullptr) ? 0 : 1;
}
