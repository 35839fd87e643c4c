// kvlhost psd-export FILE.psd OUT.png [--layer] [--alpha]: the merged image
// (LoadPSD) or, with --layer, the first layer (LoadPSDLayer) as a PNG file,
// RGB or, with --alpha, RGBA, through kvlhost's PNG writer, in the colours
// the file's mode means (LoadPSDShown). What was written is said as it is: a
// file without layer records gives its merged image, and a file or layer
// without transparency is opaque.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "host/HostLibraryMemory.h"
#include "host/output/HostPngWriter.h"
#include "host/recipes/RecipeSteps.h"
#include "host/recipes/Recipes.h"
#include "host/texture/HostPSDShown.h"
#include "system/SysMemory.h"

namespace {

struct ExportArgs {
  std::string psd, png;
  bool layer = false, alpha = false;
};

bool ParseArgs(const std::vector<std::string>& args, ExportArgs& parsed, std::string& error) {
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (arg == "--layer") {
      parsed.layer = true;
    } else if (arg == "--alpha") {
      parsed.alpha = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    error = "give the PSD file and the PNG file to write";
    return false;
  }
  parsed.psd = files[0];
  parsed.png = files[1];
  return true;
}

}  // namespace

int RecipePSDExport(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)session, (void)options;
  ExportArgs parsed;
  std::string error;
  if (!ParseArgs(args, parsed, error)) return RecipeUsage("psd-export", error);
  ABitMap map;
  PSDShownInfo info;
  int size = 0;
  HostClearAllocationFailure();
  char* block = LoadFromFile(parsed.psd.c_str(), &size);
  const bool shown = LoadPSDShown(block, size, parsed.layer, map, info, error);
  if (!shown) {
    std::fprintf(stderr, "kvlhost psd-export: cannot read %s: %s\n", parsed.psd.c_str(), error.c_str());
    return kRecipeFailed;
  }
  // The encoder takes the map's alpha, red, green, blue bytes as they are:
  // no second copy of the image is made.
  PngWriteOptions png;
  png.alphaFirst = true;
  const int channels = parsed.alpha ? 4 : 3;
  const int width = map.width, height = map.height;
  const std::string failure =
      WritePngFile(parsed.png, map.pixels, width, height, channels, std::ptrdiff_t{width} * 4, png);
  map.FreeAndClear();
  if (!failure.empty()) {
    std::fprintf(stderr, "kvlhost psd-export: %s: %s\n", parsed.png.c_str(), failure.c_str());
    return kRecipeFailed;
  }
  const char* what = info.fromLayer ? "first layer"
                     : parsed.layer ? "merged image (the file has no layer records)"
                                    : "merged image";
  std::printf("%s of %s (%d x %d, %s) written to %s%s\n", what, parsed.psd.c_str(), width, height,
              PSDModeName(info.mode), parsed.png.c_str(),
              parsed.alpha && !info.alphaFromFile ? ", opaque: the file gives no transparency" : "");
  return 0;
}
