// The recipes that work on OBJ files: info, split-groups, scale, swap-verts
// and mirror.
#include "host/recipes/RecipeOBJ.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/Script.h"
#include "host/recipes/MirrorWinding.h"
#include "host/recipes/RecipeSteps.h"

namespace {

// Runs each recipe as a chain of host commands sent through RecipeStep or RecipeCall, and stops at
// the first step that fails. info, split-groups and mirror load a model into the session first,
// under a RecipeModelScope that frees it on every return; scale and swap-verts hand their file
// paths to a single command instead. Groups and smoothing groups are addressed by position,
// counted from 1. Group names come from the model, so split-groups cleans them and makes them
// distinct before they become file names.
constexpr std::size_t kMaxFileNameBytes = 100;

// Explicit ASCII ranges keep the answer independent of the locale. Each byte of a multi-byte
// character fails the test, so a two-byte letter ends up as two underscores.
bool IsSafeByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// Loads the model as the current one; the scope frees it when the recipe ends.
bool LoadModel(HostSession& session, const std::string& path) {
  return RecipeStep(session, "LoadOBJFile", path.c_str()).ok;
}

// One OBJ count, as GetOBJInfo reports it (it has no failure status).
long long ModelCount(HostSession& session, const char* keyword) {
  return static_cast<long long>(RecipeCall(session, "GetOBJInfo", keyword).result);
}

// A name for path that no earlier file of this run took: "-2", "-3", ... added.
std::string UniqueName(std::set<std::string>& taken, const std::string& base) {
  std::string name = base;
  // insert reports false for a name already in the set, and the first free name is recorded by the
  // same call. A second "arm" becomes "arm-2"; a group really called "arm-2" after that becomes
  // "arm-2-2".
  for (int n = 2; !taken.insert(name).second; ++n) name = base + "-" + std::to_string(n);
  return name;
}

// A scratch file in the output's folder, removed when the recipe ends.
struct MirrorScratch {
  std::string path;
  ~MirrorScratch() {
    if (!path.empty()) unlink(path.c_str());
  }
  bool Make(const std::string& output) {
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    // A bare "out.obj" has an empty parent path; without the "." the scratch name would begin with
    // "/" and land in the root folder. mkstemp needs the six X at the end and overwrites them in
    // place.
    std::string name = (folder.empty() ? std::string(".") : folder.string()) + "/.kvl-mirror-XXXXXX";
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) return false;
    // Only the name is needed, since the export is given a path; the empty file stays and keeps
    // the name taken.
    close(descriptor);
    // Set only once the file exists, so the destructor has nothing to remove after a failed Make.
    path = name;
    return true;
  }
};

bool MakeFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The test is whether a folder is there now, not what create_directories returned: that is false
  // for a folder that already existed, which is fine here.
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::fprintf(stderr, "kvlhost split-groups: cannot create the folder %s\n", folder.c_str());
  return false;
}

int SplitByGroups(HostSession& session, const std::string& folder, long long groups) {
  std::set<std::string> taken;
  for (long long k = 1; k <= groups; ++k) {
    const RecipeStepResult name = RecipeStep(session, "GetOBJGroupInfo", "name", double(k));
    if (!name.ok) return kRecipeFailed;
    // Cleaning comes before the uniqueness check because different names can clean to the same
    // one: "a b" and "a/b" both give "a_b", so the second is written as "a_b-2.obj".
    const std::string file = folder + "/" + UniqueName(taken, SafeGroupFileName(name.mem1Text)) + ".obj";
    // A failure here ends the recipe, and the files of earlier groups stay in the folder.
    if (!RecipeStep(session, "ExportOBJGroup", file.c_str(), double(k)).ok) return kRecipeFailed;
    std::printf("group %lld \"%s\" -> %s\n", k, EscapeText(name.mem1Text).c_str(), file.c_str());
  }
  return 0;
}

int SplitBySmoothingGroups(HostSession& session, const std::string& folder) {
  const RecipeStepResult count = RecipeStep(session, "GetOBJSmoothGroupInfo", "count");
  if (!count.ok) return kRecipeFailed;
  for (long long k = 1; k <= static_cast<long long>(count.result); ++k) {
    // k is the position and the result is the number from the "s" line. With smoothing groups 3
    // and 7 in that order, k = 1 and 2 write smooth-3.obj and smooth-7.obj; the export still takes
    // k.
    const RecipeStepResult number = RecipeStep(session, "GetOBJSmoothGroupInfo", "value", double(k));
    if (!number.ok) return kRecipeFailed;
    const std::string file = folder + "/smooth-" + FormatResult(number.result) + ".obj";
    if (!RecipeStep(session, "ExportOBJSmoothGroup", file.c_str(), double(k)).ok) {
      return kRecipeFailed;
    }
    std::printf("smoothing group %lld (s %s) -> %s\n", k, FormatResult(number.result).c_str(), file.c_str());
  }
  return 0;
}

}  // namespace

std::string SafeGroupFileName(const std::string& name) {
  std::string out;
  for (const unsigned char c : name) {
    // Each input byte gives one output byte, so this caps the length at 100; a "-2" and the ".obj"
    // come on top.
    if (out.size() == kMaxFileNameBytes) break;
    out += IsSafeByte(c) ? static_cast<char>(c) : '_';
  }
  // No hidden files, and never "." or "..".
  for (std::size_t i = 0; i < out.size() && out[i] == '.'; ++i) out[i] = '_';
  // Only an empty name gets here with nothing, as unsafe bytes are replaced and not dropped.
  return out.empty() ? "group" : out;
}

int RecipeInfo(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  if (args.size() != 1) return RecipeUsage("info", "give one OBJ file");
  RecipeModelScope scope{session};
  if (!LoadModel(session, args[0])) return kRecipeFailed;
  const long long groups = ModelCount(session, "groupCount");
  const long long smoothing = ModelCount(session, "smoothGroupCount");
  std::printf("vertices: %lld\nfaces: %lld\ngroups: %lld\nsmoothing groups: %lld\n",
              ModelCount(session, "vertexCount"), ModelCount(session, "faceCount"), groups, smoothing);
  for (long long k = 1; k <= groups; ++k) {
    const RecipeStepResult name = RecipeStep(session, "GetOBJGroupInfo", "name", double(k));
    if (!name.ok) return kRecipeFailed;
    const RecipeStepResult span = RecipeStep(session, "GetOBJGroupInfo", "vertexCount", double(k));
    if (!span.ok) return kRecipeFailed;
    std::printf("group %lld: \"%s\", vertex span %s\n", k, EscapeText(name.mem1Text).c_str(),
                FormatResult(span.result).c_str());
  }
  for (long long k = 1; k <= smoothing; ++k) {
    const RecipeStepResult number = RecipeStep(session, "GetOBJSmoothGroupInfo", "value", double(k));
    if (!number.ok) return kRecipeFailed;
    std::printf("smoothing group %lld: s %s\n", k, FormatResult(number.result).c_str());
  }
  return 0;
}

int RecipeSplitGroups(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  bool smooth = false;
  std::vector<std::string> paths;
  for (const std::string& a : args) {
    if (a == "--smooth") {
      smooth = true;
    } else {
      // Any other word counts as a path, so a misspelt option makes a third one and ends in the
      // usage message.
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return RecipeUsage("split-groups", "give an OBJ file and a folder");
  RecipeModelScope scope{session};
  if (!LoadModel(session, paths[0])) return kRecipeFailed;
  // A model with nothing to split is said so before any folder is made: an
  // empty folder and exit 0 would read as a split that went well.
  if (ModelCount(session, "faceCount") == 0) {
    std::fprintf(stderr, "kvlhost split-groups: %s has no faces, so no group to write; nothing written\n",
                 paths[0].c_str());
    return kRecipeFailed;
  }
  if (smooth && ModelCount(session, "smoothGroupCount") == 0) {
    std::fprintf(stderr,
                 "kvlhost split-groups: %s has no smoothing groups (no \"s\" line with a number before a "
                 "face); nothing written\n",
                 paths[0].c_str());
    return kRecipeFailed;
  }
  if (!MakeFolder(paths[1])) return kRecipeFailed;
  return smooth ? SplitBySmoothingGroups(session, paths[1])
                : SplitByGroups(session, paths[1], ModelCount(session, "groupCount"));
}

int RecipeScale(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  if (args.size() != 3) return RecipeUsage("scale", "give IN.obj OUT.obj FACTOR");
  const std::optional<double> factor = RecipeNumber(args[2]);
  if (!factor) return RecipeUsage("scale", "FACTOR \"" + args[2] + "\" is not a number");
  // The 0.0 that swap-verts passes in the factor's place only fills that position.
  if (!RecipeStep(session, "ScaleOBJModel", args[0].c_str(), *factor, &args[1]).ok) {
    return kRecipeFailed;
  }
  std::printf("%s -> %s, scale %s\n", args[0].c_str(), args[1].c_str(), args[2].c_str());
  return 0;
}

int RecipeSwapVerts(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  if (args.size() != 2) return RecipeUsage("swap-verts", "give SRC.obj DST.obj");
  if (!RecipeStep(session, "SwapVertices", args[0].c_str(), 0.0, &args[1]).ok) {
    return kRecipeFailed;
  }
  std::printf("%s now has the vertex positions of %s\n", args[1].c_str(), args[0].c_str());
  return 0;
}

int RecipeMirror(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  if (args.size() != 2) return RecipeUsage("mirror", "give IN.obj OUT.obj");
  // FlipOBJModel negates x only, which a caller mirroring twice relies on;
  // the model it leaves is inside out. Its export goes to a scratch file
  // beside the output, and the mirror image is written from that.
  MirrorScratch scratch;
  if (!scratch.Make(args[1])) {
    std::fprintf(stderr, "kvlhost mirror: cannot create a scratch file beside %s\n", args[1].c_str());
    return kRecipeFailed;
  }
  {
    // The block ends the scope, and so frees the model, before WriteMirrorWinding holds the
    // exported text and its rewritten copy in memory.
    RecipeModelScope scope{session};
    if (!LoadModel(session, args[0])) return kRecipeFailed;
    if (!RecipeStep(session, "FlipOBJModel", nullptr).ok) return kRecipeFailed;
    if (!RecipeStep(session, "ExportOBJGroup", scratch.path.c_str(), 0.0).ok) return kRecipeFailed;
  }
  std::string error;
  // Here "f 1 2 3" becomes "f 3 2 1" and "vn 0.5 0 1" becomes "vn -0.5 0 1".
  if (!WriteMirrorWinding(scratch.path, args[1], error)) {
    std::fprintf(stderr, "kvlhost mirror: %s\n", error.c_str());
    return kRecipeFailed;
  }
  std::printf("%s -> %s, mirrored at x = 0 (corners reversed, normals mirrored)\n", args[0].c_str(),
              args[1].c_str());
  return 0;
}
