/*
 * Lists the recipes and gives them two helpers, one to make a command call and one to report its
 * failure.
 */
#include "host/Recipes.h"

#include <cstdio>

int RecipeThumbnail(HostSession& session, HostOptions& options, const std::vector<std::string>& args);

// The null row marks the end, so new recipes go before it.
const Recipe kRecipes[] = {
    {"thumbnail", RecipeThumbnail, "thumbnail IMAGE OUT.psd [--size N | --width W --height H]"},
    {nullptr, nullptr, nullptr},
};

CallOutcome RecipeCall(HostSession& session, const std::string& command, const char* text,
                       double value, const std::string* mem1Text) {
  ScriptCall call;
  call.command = command;
  // A null text or mem1Text leaves the field as ScriptCall starts it; an empty string is still
  // assigned.
  if (text != nullptr) call.text = std::string(text);
  call.value = value;
  if (mem1Text != nullptr) call.mem1Text = *mem1Text;
  return RunCall(session, call);
}

// Returns 1 so that a recipe can report and return in one statement.
int RecipeFailure(const std::string& command, float status, const std::string& meaning) {
  std::fprintf(stderr, "kvlhost: %s returned %s: %s\n", command.c_str(),
               FormatResult(status).c_str(), meaning.c_str());
  return 1;
}
