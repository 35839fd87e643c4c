// The recipes over OBJ files and the host mesh. Each calls the plug-in's
// commands in the order a host script would, and exits 0 when every command
// succeeded, 1 when one failed (after naming it, its status and what that
// means) and 2 when the recipe was called wrongly.
#pragma once

#include <string>
#include <vector>

#include "host/recipes/Recipes.h"

// info MODEL.obj: the counts, each group's name and vertex span, each
// smoothing group's number.
int RecipeInfo(HostSession& session, HostOptions& options, const std::vector<std::string>& args);
// split-groups MODEL.obj OUTDIR [--smooth]: one OBJ file per group (or per
// smoothing group), named after it.
int RecipeSplitGroups(HostSession& session, HostOptions& options, const std::vector<std::string>& args);
// scale IN.obj OUT.obj FACTOR
int RecipeScale(HostSession& session, HostOptions& options, const std::vector<std::string>& args);
// swap-verts SRC.obj DST.obj: DST gets the vertex positions of SRC.
int RecipeSwapVerts(HostSession& session, HostOptions& options, const std::vector<std::string>& args);
// mirror IN.obj OUT.obj: the model mirrored at x = 0.
int RecipeMirror(HostSession& session, HostOptions& options, const std::vector<std::string>& args);
// mask MODEL.obj --group K [--value V] [--smooth] --save-mesh OUT.obj
int RecipeMask(HostSession& session, HostOptions& options, const std::vector<std::string>& args);
// crease MODEL.obj --group K [--smooth] --save-mesh OUT.obj
int RecipeCrease(HostSession& session, HostOptions& options, const std::vector<std::string>& args);

// The file name split-groups gives a group: letters, digits, '-', '_' and
// '.' kept, every other byte and leading dots '_', at most 100 bytes, "group"
// for an empty name.
std::string SafeGroupFileName(const std::string& name);
