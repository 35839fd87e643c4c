// Recipes: named tasks of kvlhost that call the plug-in's commands in the
// order a host script would (kvlhost NAME ARGS...).
#pragma once

#include <string>
#include <vector>

#include "host/Session.h"
#include "host/preview/PreviewSettings.h"

struct HostOptions {
  std::string pluginPath;
  std::string meshPath;      // --mesh MODEL.obj: the host's current mesh
  std::string saveMeshPath;  // --save-mesh OUT.obj: written after the run
  std::string previewPath;   // --preview OUT.png: the host mesh drawn after the run
  PreviewSettings previewSettings;
  std::string texturePath;  // --texture IMAGE: the host's current bitmap
};

// A recipe gets the session (plug-in loaded, host records set up) and its own
// arguments; it returns the process exit status.
using RecipeFn = int (*)(HostSession& session, HostOptions& options, const std::vector<std::string>& args);

struct Recipe {
  const char* name;
  RecipeFn run;
  const char* usage;
};

// The table of recipes; ends with a null name.
extern const Recipe kRecipes[];

// Calls one command for a recipe, with the frame a script call would get;
// prints nothing.
CallOutcome RecipeCall(HostSession& session, const std::string& command, const char* text, double value = 0.0,
                       const std::string* mem1Text = nullptr);

// Prints what a failed command means and gives the recipe's exit status 1.
int RecipeFailure(const std::string& command, float status, const std::string& meaning);
