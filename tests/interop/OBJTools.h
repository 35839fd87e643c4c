// The OBJ tools artists open our files in, run headless: Blender (both of its
// OBJ importers and exporters, through tests/interop/blender_obj.py), assimp
// and f3d (under a virtual X server). Each is looked up on PATH; a test whose
// tool is missing skips and names it.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace interop {

inline bool HaveTool(const std::string& name) {
  return kvltest::RunCommand("command -v " + kvltest::ShellQuote(name) + " >/dev/null 2>&1").status == 0;
}

// What Blender's current importer made of one file (one object per file).
struct BlenderObject {
  std::string name;
  long vertices = -1, polygons = -1, edges = -1, colourAttributes = -1;
  double volume = 0;
  std::vector<std::vector<long>> polys;  // vertex indices of each polygon
  std::vector<std::string> verts;        // "x y z", 6 significant digits
};

struct BlenderImport {
  std::vector<BlenderObject> current;
  std::map<std::string, long> legacyPolygons;  // per object of the legacy importer, split by group
};

struct BlenderRun {
  kvltest::CommandOutput run;
  std::map<std::string, BlenderImport> files;   // by path, for import
  std::vector<std::vector<std::string>> facts;  // the words after "kvl facts", for export
  bool done = false;
};

// Runs blender_obj.py with the given words; reads its "kvl" lines.
inline BlenderRun RunBlender(const std::vector<std::string>& words) {
  std::string command = "blender -b --factory-startup --python " +
                        kvltest::ShellQuote(std::string(KVL_INTEROP_DIR) + "/blender_obj.py") + " --";
  for (const std::string& w : words) command += " " + kvltest::ShellQuote(w);
  BlenderRun result;
  result.run = kvltest::RunCommand(command + " 2>&1");
  std::istringstream lines(result.run.out);
  BlenderImport* file = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("kvl ", 0) != 0) continue;
    std::istringstream in(line.substr(4));
    std::string kind;
    in >> kind;
    if (kind == "file") {
      std::string path;
      std::getline(in >> std::ws, path);
      file = &result.files[path];
    } else if (kind == "new" && file != nullptr) {
      BlenderObject o;
      in >> o.name >> o.vertices >> o.polygons >> o.edges >> o.volume >> o.colourAttributes;
      file->current.push_back(o);
    } else if (kind == "poly" && file != nullptr && !file->current.empty()) {
      std::vector<long> poly;
      for (long i; in >> i;) poly.push_back(i);
      file->current.back().polys.push_back(poly);
    } else if (kind == "vert" && file != nullptr && !file->current.empty()) {
      std::string xyz;
      std::getline(in >> std::ws, xyz);
      file->current.back().verts.push_back(xyz);
    } else if (kind == "old" && file != nullptr) {
      std::string name;
      long vertices = 0, polygons = 0;
      in >> name >> vertices >> polygons;
      file->legacyPolygons[name] = polygons;
    } else if (kind == "facts") {
      std::vector<std::string> words;
      for (std::string w; in >> w;) words.push_back(w);
      result.facts.push_back(words);
    } else if (kind == "done") {
      result.done = true;
    }
  }
  return result;
}

// What `assimp info FILE -r` reports.
struct AssimpInfo {
  kvltest::CommandOutput run;
  long vertices = -1, faces = -1;
  double minimum[3] = {}, maximum[3] = {};
  std::vector<std::string> meshNames;
};

inline AssimpInfo RunAssimpInfo(const std::string& path) {
  AssimpInfo info;
  info.run = kvltest::RunCommand("assimp info " + kvltest::ShellQuote(path) + " -r 2>&1");
  std::istringstream lines(info.run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    char paren = 0;
    if (first == "Vertices:") {
      in >> info.vertices;
    } else if (first == "Faces:") {
      in >> info.faces;
    } else if (line.rfind("Minimum point", 0) == 0 || line.rfind("Maximum point", 0) == 0) {
      double* into = line[1] == 'i' ? info.minimum : info.maximum;
      std::string point;
      in >> point >> paren >> into[0] >> into[1] >> into[2];
    } else if (line.size() > 4 && line.compare(0, 4, "    ") == 0 && line[4] != ' ') {
      // "    K (name): [vertices / bones / faces | types]"
      const std::size_t open = line.find(" ("), close = line.rfind("): [");
      if (open != std::string::npos && close != std::string::npos && close > open) {
        info.meshNames.push_back(line.substr(open + 2, close - open - 2));
      }
    }
  }
  return info;
}

}  // namespace interop
