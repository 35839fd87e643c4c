// kvlhost preview MODEL.obj OUT.png [--color groups|smooth|none] [--view V]
//                 [--size W[xH]] [--group K] [--background white|transparent]
//
// Draws the model's groups (or smoothing groups) as a PNG picture: every
// face in its group's colour, shaded, with a legend naming the colours.
#include "host/recipes/RecipePreview.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/preview/PreviewRender.h"
#include "host/recipes/RecipeSteps.h"
#include "host/recipes/Recipes.h"

namespace {

// A group of 0 means that none was chosen, which works because --group accepts numbers from 1
// only.
struct PreviewArgs {
  std::string model, out;
  PreviewColoring coloring = PreviewColoring::kGroups;
  std::uint32_t group = 0;
  PreviewSettings settings;
};

// The first character must be a digit, which rules out a sign or a leading space before the number
// is parsed. The range is checked while the value is still a long, so the cast to int cannot cut
// it. On failure side keeps its value.
bool ParseSide(const std::string& text, int& side) {
  long n = 0;
  if (text.empty() || text[0] < '0' || text[0] > '9' || !RecipeWholeNumber(text, n)) return false;
  if (n < 1 || n > kPreviewMaxSide) return false;
  side = static_cast<int>(n);
  return true;
}

// "W" (a square) or "WxH".
bool ParseSize(const std::string& text, int& width, int& height) {
  // The text is split at the first x: "640x480" gives 640 and 480, and "512" gives 512 for both
  // sides. "640x" fails because the height is empty. The width may already be stored when the
  // height is refused.
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return ParseSide(text, width) && ParseSide(text, height);
  return ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height);
}

// Returns the problem as text, or an empty string when p is complete. The model and output paths
// are stored last, after the checks have passed.
std::string ParseArgs(const std::vector<std::string>& args, PreviewArgs& p) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasNext = i + 1 < args.size();
    std::string problem;
    // True means that the argument was one of the shared options, even when its value was bad, so
    // problem has to be looked at separately. The call has already moved i on to the value.
    if (ParsePreviewOption(args, i, p.settings, problem)) {
      if (!problem.empty()) return problem;
    } else if (a == "--color" && hasNext) {
      const std::string& c = args[++i];
      if (c == "groups") {
        p.coloring = PreviewColoring::kGroups;
      } else if (c == "smooth") {
        p.coloring = PreviewColoring::kSmooth;
      } else if (c == "none") {
        p.coloring = PreviewColoring::kNone;
      } else {
        return "--color takes groups, smooth or none";
      }
    } else if (a == "--group" && hasNext) {
      long k = 0;
      // Zero is refused because it stands for no group, and the upper limit is the largest signed
      // 32-bit number.
      if (!RecipeWholeNumber(args[++i], k) || k < 1 || k > 0x7FFFFFFF)
        return "--group takes a group number from 1";
      p.group = static_cast<std::uint32_t>(k);
    } else if (!a.empty() && a[0] == '-') {
      // A --color or --group at the very end also lands here, since the branches above require a
      // value after it.
      return "unexpected argument " + a;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return "give the OBJ file and the PNG file to write";
  // This is checked after the loop so that the options can come in either order. Colouring by
  // groups is the default, so --group alone is accepted.
  if (p.group != 0 && p.coloring != PreviewColoring::kGroups) return "--group goes with --color groups";
  p.model = files[0];
  p.out = files[1];
  return "";
}

// The note a drawing leaves (printed either way) and, when it failed, its
// error, both prefixed with the recipe. ok passed through.
bool ReportPreviewOutcome(const char* recipe, bool ok, const std::string& note, const std::string& error) {
  if (!note.empty()) std::fprintf(stderr, "kvlhost %s: %s\n", recipe, note.c_str());
  if (!ok) std::fprintf(stderr, "kvlhost %s: %s\n", recipe, error.c_str());
  return ok;
}

}  // namespace

// Returns false, with i untouched, when the argument is not one of these three options, and the
// caller then tries its own. True means it was taken: i stands on the value, so the caller's loop
// step moves to the next argument. problem is written only on an error and never cleared, so the
// caller must pass it in empty.
bool ParsePreviewOption(const std::vector<std::string>& args, std::size_t& i, PreviewSettings& settings,
                        std::string& problem) {
  const std::string& a = args[i];
  if (a != "--view" && a != "--size" && a != "--background") return false;
  if (i + 1 >= args.size()) {
    problem = a + " needs a value";
    return true;
  }
  const std::string& value = args[++i];
  if (a == "--view") {
    const auto view = ParsePreviewView(value);
    if (!view) problem = "--view takes front, back, left, right, top, bottom or iso";
    // A view that is not known leaves the earlier setting as it was.
    if (view) settings.view = *view;
  } else if (a == "--size") {
    if (!ParseSize(value, settings.width, settings.height)) {
      problem = "--size takes W or WxH, each from 1 to " + std::to_string(kPreviewMaxSide);
    }
  } else if (value == "white" || value == "transparent") {
    settings.transparent = value == "transparent";
  } else {
    problem = "--background takes white or transparent";
  }
  return true;
}

int RecipePreview(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)session;
  (void)options;
  PreviewArgs p;
  const std::string problem = ParseArgs(args, p);
  // Wrong arguments end in the usage status before any file is touched, while a drawing that fails
  // gives kRecipeFailed.
  if (!problem.empty()) return RecipeUsage("preview", problem);
  std::string error, note;
  const bool ok = WriteModelPreview(p.model, p.coloring, p.group, p.settings, p.out, error, note);
  if (!ReportPreviewOutcome("preview", ok, note, error)) return kRecipeFailed;
  std::printf("preview of %s written to %s (%d x %d)\n", p.model.c_str(), p.out.c_str(), p.settings.width,
              p.settings.height);
  return 0;
}

// For recipes that already hold a mesh; recipe is the name put before their messages. When this
// returns false the error has already been printed, so the caller only has to choose its exit
// status.
bool WriteRecipeMeshPreview(const char* recipe, const HostMesh& mesh, const PreviewSettings& settings,
                            const std::string& path) {
  std::string error, note;
  const bool ok = WriteHostMeshPreview(mesh, settings, path, error, note);
  if (!ReportPreviewOutcome(recipe, ok, note, error)) return false;
  std::printf("preview written to %s\n", path.c_str());
  std::fflush(stdout);
  return true;
}
