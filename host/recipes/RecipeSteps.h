// What the recipes share: one command call that stops the recipe when the
// command fails, the words for each failure status, the parsing of recipe
// arguments, and the path form for files a recipe writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/Session.h"
#include "host/recipes/Recipes.h"

inline constexpr int kRecipeFailed = 1;  // a command failed
inline constexpr int kRecipeUsage = 2;   // the recipe was called wrongly

// The outcome of one step. A step fails when the command's result is
// negative (every command the recipes call reports failures that way) or
// when a path for mem1 does not fit the session's block.
struct RecipeStepResult {
  bool ok = false;
  float result = 0.0f;
  std::string mem1Text;  // mem1 after the call, when the call changed it
};

// Calls a command the way a host script would; on failure prints the
// command, its status and what it means (RecipeFailure).
RecipeStepResult RecipeStep(HostSession& session, const std::string& command, const char* text,
                            double value = 0.0, const std::string* mem1Text = nullptr);

// What a failure status of a command means, for the message of a failed recipe.
std::string RecipeStatusMeaning(const std::string& command, float status);

// Prints a usage error for a recipe and returns kRecipeUsage.
int RecipeUsage(const char* recipe, const std::string& problem);

// A number argument, the whole word; empty when it is not one.
std::optional<double> RecipeNumber(const std::string& word);

// A whole-number argument (decimal, optionally signed), the whole text; false
// when it is not one or does not fit a long.
bool RecipeWholeNumber(const std::string& text, long& value);

// The path as the file layer takes one for a file it may create: "!:" and the
// absolute path (the path as given when it has no absolute form).
std::string RecipeCreatablePath(const std::string& path);

// Frees the current model when the recipe ends, on every path.
struct RecipeModelScope {
  HostSession& session;
  ~RecipeModelScope();
};
