/*
 * Ties each recipe name to its function and usage line, and holds the two helpers through which
 * recipes call a command and report its failure. RecipeCall packs its arguments into a ScriptCall
 * for RunCall and hands back the outcome unjudged; the caller decides what counts as failure and
 * passes it to RecipeFailure.
 */
#include "host/recipes/Recipes.h"

#include <cstdio>

#include "host/recipes/RecipeOBJ.h"

// These recipes are declared here by hand, so each signature has to match both its definition and
// RecipeFn.
int RecipeThumbnail(HostSession& session, HostOptions& options, const std::vector<std::string>& args);
int RecipePick(HostSession&, HostOptions&, const std::vector<std::string>&);
int RecipeLs(HostSession&, HostOptions&, const std::vector<std::string>&);
int RecipePSDInfo(HostSession&, HostOptions&, const std::vector<std::string>&);
int RecipePSDExport(HostSession&, HostOptions&, const std::vector<std::string>&);
int RecipePreview(HostSession&, HostOptions&, const std::vector<std::string>&);
// Layered PSD files.
int RecipePSDLayers(HostSession&, HostOptions&, const std::vector<std::string>&);

// A new recipe goes before the null row, since loops such as the one in RecipeUsage stop there.
// Each usage text starts with the recipe's own name, because it is printed straight after "kvlhost
// ".
const Recipe kRecipes[] = {
    {"info", RecipeInfo, "info MODEL.obj"},
    {"split-groups", RecipeSplitGroups, "split-groups MODEL.obj OUTDIR [--smooth]"},
    {"scale", RecipeScale, "scale IN.obj OUT.obj FACTOR"},
    {"swap-verts", RecipeSwapVerts, "swap-verts SRC.obj DST.obj"},
    {"mirror", RecipeMirror, "mirror IN.obj OUT.obj"},
    {"mask", RecipeMask,
     "mask MODEL.obj --group K [--value V] [--smooth] [--save-mesh OUT.obj] [--preview OUT.png [--view V] "
     "[--size W[xH]] [--background B]]"},
    {"crease", RecipeCrease,
     "crease MODEL.obj --group K [--smooth] [--save-mesh OUT.obj] [--preview OUT.png [--view V] "
     "[--size W[xH]] [--background B]]"},
    {"preview", RecipePreview,
     "preview MODEL.obj OUT.png [--color groups|smooth|none] [--view front|back|left|right|top|bottom|iso] "
     "[--size W[xH]] [--group K] [--background white|transparent]"},
    {"thumbnail", RecipeThumbnail, "thumbnail IMAGE OUT.psd [--size N | --width W --height H]"},
    {"pick", RecipePick, "pick"},
    {"ls", RecipeLs, "ls FOLDER"},
    {"psd-info", RecipePSDInfo, "psd-info FILE.psd"},
    {"psd-export", RecipePSDExport, "psd-export FILE.psd OUT.png [--layer] [--alpha]"},
    // Layered PSD files.
    {"psd-layers", RecipePSDLayers,
     "psd-layers OUT.psd BASE.png [LAYER.png ...] [--merged IMAGE] [--mask IMAGE --threshold T]"},
    {nullptr, nullptr, nullptr},
};

// A null text or mem1Text leaves that field of the call as ScriptCall sets it up, while an empty
// string is still passed on as a text.
CallOutcome RecipeCall(HostSession& session, const std::string& command, const char* text, double value,
                       const std::string* mem1Text) {
  ScriptCall call;
  call.command = command;
  if (text != nullptr) call.text = std::string(text);
  call.value = value;
  if (mem1Text != nullptr) call.mem1Text = *mem1Text;
  return RunCall(session, call);
}

// Returning the status lets a recipe print and leave in one statement. The 1 has to stay equal to
// kRecipeFailed.
int RecipeFailure(const std::string& command, float status, const std::string& meaning) {
  std::fprintf(stderr, "kvlhost: %s returned %s: %s\n", command.c_str(), FormatResult(status).c_str(),
               meaning.c_str());
  return 1;
}
