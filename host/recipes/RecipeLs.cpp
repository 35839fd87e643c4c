// kvlhost ls FOLDER: lists a folder's entries, one a line, in the order the
// folder delivers them, "." and ".." included.
#include <cstdio>
#include <string>
#include <vector>

#include "host/recipes/RecipeSteps.h"
#include "host/recipes/Recipes.h"

// Opens the folder, takes one entry from each GetFile call until the result is -3, and closes the
// folder however the loop ended. The exit status is 0 only when every entry was printed.
int RecipeLs(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  if (args.size() != 1) return RecipeUsage("ls", "takes one FOLDER");
  const CallOutcome opened = RecipeCall(session, "OpenFolder", args[0].c_str());
  if (opened.result != 0.0f) {
    return RecipeFailure("OpenFolder", opened.result, "cannot open " + args[0] + " as a folder");
  }
  int status = 0;
  for (;;) {
    const CallOutcome entry = RecipeCall(session, "GetFile", nullptr);
    if (entry.result == -3.0f) break;
    // Such an entry is reported and passed over: the listing goes on, but status keeps the failure
    // for the end.
    if (entry.result == -2.0f) {
      std::fprintf(stderr, "kvlhost: an entry's name does not fit the %d-byte mem1 block\n",
                   static_cast<int>(session.mem1Size));
      status = kRecipeFailed;
      continue;
    }
    if (entry.result != 0.0f) {
      status = RecipeFailure("GetFile", entry.result, "the folder cannot be read");
      break;
    }
    // Written by length, so a percent sign in a name is not read as a format.
    std::fwrite(entry.mem1Text.data(), 1, entry.mem1Text.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  RecipeCall(session, "CloseFolder", nullptr);
  return status;
}
