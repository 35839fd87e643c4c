// GIMP as a reader of our PSD files, driven in batch mode. One gimp-console
// run reads several files (it takes a few seconds to start): a Script-Fu
// program (gimp_layers.scm) writes what GIMP loaded into a text file per PSD
// file, since gimp-console neither prints what Script-Fu displays nor exits
// with an error status when a command fails.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace interop {

inline constexpr const char* kGimpConsole = "/usr/bin/gimp-console";
// GIMP 2.10's layer mode numbers.
inline constexpr int kGimpModeNormal = 28;
inline constexpr int kGimpModeHardLight = 44;

struct GimpLayer {
  std::string name;
  int mode = -1;
  int width = 0, height = 0, x = 0, y = 0;
  std::vector<int> pixels;  // every pixel's channel values, row by row
};

struct GimpView {
  bool complete = false;  // GIMP got through the file
  std::vector<GimpLayer> layers;
};

struct GimpRun {
  kvltest::CommandOutput run;
  std::vector<GimpView> views;  // one a file, in the order asked
};

inline std::string SchemeString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

inline GimpView ReadGimpFacts(const std::string& path) {
  GimpView view;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    std::size_t i = 0;
    words >> key;
    if (key == "end") view.complete = true;
    if (key == "layers" || key == "end" || !(words >> i)) continue;
    if (view.layers.size() <= i) view.layers.resize(i + 1);
    GimpLayer& layer = view.layers[i];
    if (key == "layer") {
      std::getline(words >> std::ws, layer.name);
    } else if (key == "mode") {
      words >> layer.mode;
    } else if (key == "size") {
      words >> layer.width >> layer.height >> layer.x >> layer.y;
    } else if (key == "pixels") {
      for (int v; words >> v;) layer.pixels.push_back(v);
    }
  }
  return view;
}

// Reads every file with one GIMP. GIMP's profile and caches go into a folder
// of `scratch`, never into the user's home.
inline GimpRun GimpRead(const std::vector<std::string>& psdPaths, const kvltest::TempFolder& scratch) {
  std::ifstream programFile(std::string(KVL_INTEROP_DIR) + "/gimp_layers.scm");
  std::stringstream program;
  program << "(begin " << programFile.rdbuf();
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < psdPaths.size(); ++i) {
    outputs.push_back(scratch.File("gimp-facts-" + std::to_string(i) + ".txt"));
    program << " (kvl-read-layers " << SchemeString(psdPaths[i]) << " " << SchemeString(outputs.back())
            << ")";
  }
  program << ")";
  const std::string home = scratch.File("gimp-home");
  const std::string env =
      "HOME=" + kvltest::ShellQuote(home) + " XDG_CONFIG_HOME=" + kvltest::ShellQuote(home + "/config") +
      " XDG_CACHE_HOME=" + kvltest::ShellQuote(home + "/cache") +
      " XDG_DATA_HOME=" + kvltest::ShellQuote(home + "/data") + " TMPDIR=" + kvltest::ShellQuote(home);
  GimpRun result;
  result.run =
      kvltest::RunCommand("mkdir -p " + kvltest::ShellQuote(home) + " && env " + env + " " + kGimpConsole +
                          " -i -d -f -b " + kvltest::ShellQuote(program.str()) + " -b '(gimp-quit 0)' 2>&1");
  for (const std::string& output : outputs) result.views.push_back(ReadGimpFacts(output));
  return result;
}

}  // namespace interop
