// kvlhost pick: shows the open dialog, prints the path of every chosen file,
// one a line, as the bytes on disk, and clears the list again.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/recipes/RecipeSteps.h"
#include "host/recipes/Recipes.h"
#include "platform/PlatformStatus.h"

namespace {

// The status arrives as a float and is cast to the enumeration; a value without a case of its own
// gets the general text.
std::string DialogFailureMeaning(float status) {
  using namespace kvl::platform;
  switch (static_cast<PlatformStatus>(status)) {
    case kStatusNoDisplay:
      return "no display to show the dialog on (DISPLAY and WAYLAND_DISPLAY)";
    case kStatusChooserMissing:
      return "the file chooser program (zenity) is not installed";
    case kStatusChooserFailed:
      return "the file chooser program failed";
    case kStatusTypeFilterUnavailable:
      return "the file type filter could not be built";
    default:
      return "the dialog could not be shown";
  }
}

// Both codes are whole numbers that a float holds exactly, so comparing with == is reliable. Other
// values get the last text.
std::string PathFailureMeaning(float status, std::int32_t mem1Size) {
  if (status == 1234.0f) {
    return "the path is 256 bytes or longer, or does not fit the " + std::to_string(mem1Size) +
           "-byte mem1 block";
  }
  if (status == 66666.0f) return "the file's location cannot be turned into a path";
  return "no such entry in the list of chosen files";
}

// The text is written by its length and not as a format, so a % in a file name comes out
// unchanged.
void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int RecipePick(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  if (!args.empty()) return RecipeUsage("pick", "takes no arguments");
  const CallOutcome shown = RecipeCall(session, "GetOpenDialog", nullptr);
  if (shown.result < 0) {
    return RecipeFailure("GetOpenDialog", shown.result, DialogFailureMeaning(shown.result));
  }
  // A result that is not negative is the number of chosen files, returned as a float. Zero ends
  // the recipe with the failure status, before any path is asked for.
  const long count = std::lround(shown.result);
  if (count == 0) {
    std::fprintf(stderr, "kvlhost: no file chosen\n");
    return kRecipeFailed;
  }
  int status = 0;
  // The list is numbered from 1. The first path that fails ends the loop, but lines already
  // printed stay and the list is still cleared below.
  for (long i = 1; i <= count; ++i) {
    const CallOutcome path = RecipeCall(session, "GetFilePath", nullptr, static_cast<double>(i));
    if (path.result != 0.0f) {
      status = RecipeFailure("GetFilePath", path.result, PathFailureMeaning(path.result, session.mem1Size));
      break;
    }
    PrintLine(path.mem1Text);
  }
  std::fflush(stdout);
  // The outcome of this call is ignored, so the exit status is the one the loop left.
  RecipeCall(session, "ClearFileList", nullptr);
  return status;
}
