// kvlhost thumbnail IMAGE OUT.psd [--size N | --width W --height H]
//
// Reads IMAGE as the host's current texture and saves its thumbnail with
// SaveTextureThumbnail, as a host script would: --size N passes N as the
// command's size; --width and --height store the default sizes with
// SetThumbnail first and call it with size 0. Without either the size is 128.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/HostLibraryMemory.h"
#include "host/recipes/RecipeSteps.h"
#include "host/recipes/Recipes.h"
#include "host/texture/HostTexture.h"

namespace {

constexpr long kDefaultSize = 128;

// After a successful ParseArgs exactly one of bySize and byDefaults is true, and only the numbers
// belonging to that one count.
struct ThumbnailArgs {
  std::string image;
  std::string out;
  long size = 0;   // --size
  long width = 0;  // --width / --height
  long height = 0;
  bool bySize = false;
  bool byDefaults = false;
};

// Sorts the words into options and file names in one pass, then checks the combination. Options
// may stand before, between or after the two files; a repeated option keeps its last value. On
// false, parsed may be partly filled and only error is of use.
bool ParseArgs(const std::vector<std::string>& args, ThumbnailArgs& parsed, std::string& error) {
  std::vector<std::string> files;
  bool hasWidth = false, hasHeight = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    long* target = nullptr;
    if (arg == "--size") {
      target = &parsed.size;
      parsed.bySize = true;
    } else if (arg == "--width") {
      target = &parsed.width;
      hasWidth = true;
    } else if (arg == "--height") {
      target = &parsed.height;
      hasHeight = true;
    } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1) {
      // A lone "-" or an empty word does not get here and counts as a file name.
      error = "unknown option " + arg;
      return false;
    } else {
      files.push_back(arg);
      continue;
    }
    // The || keeps args[++i] from being read past the end when the option is the last word. The
    // value is taken whatever it looks like, so "--size -5" parses as -5. arg still refers to the
    // option after i has moved on, which the message relies on.
    if (!hasValue || !RecipeWholeNumber(args[++i], *target)) {
      error = arg + " takes a whole number";
      return false;
    }
  }
  if (files.size() != 2) {
    error = "give the image and the PSD file to write";
    return false;
  }
  // Once the first test has passed, width and height are both given or both absent, so hasWidth
  // alone speaks for the pair from here on.
  if (hasWidth != hasHeight || (parsed.bySize && hasWidth)) {
    error = "give --size N, or --width W and --height H";
    return false;
  }
  parsed.byDefaults = hasWidth;
  if (!parsed.bySize && !parsed.byDefaults) {
    parsed.bySize = true;
    parsed.size = kDefaultSize;
  }
  parsed.image = std::move(files[0]);
  parsed.out = std::move(files[1]);
  return true;
}

// Stricter than RecipeStep: a positive result counts as failure here too.
bool Succeeded(const CallOutcome& outcome) { return outcome.result == 0.0f; }

int SaveThumbnail(HostSession& session, const ThumbnailArgs& args, const HostTexture& texture) {
  const std::string path = RecipeCreatablePath(args.out);
  double value = static_cast<double>(args.size);
  // Both defaults have to be stored before the save, which then gets 0 in place of a size. If the
  // height fails, the width just stored is left as it is.
  if (args.byDefaults) {
    const CallOutcome w = RecipeCall(session, "SetThumbnail", "width", static_cast<double>(args.width));
    if (!Succeeded(w)) return RecipeFailure("SetThumbnail", w.result, "the width is not a 32-bit number");
    const CallOutcome h = RecipeCall(session, "SetThumbnail", "height", static_cast<double>(args.height));
    if (!Succeeded(h)) return RecipeFailure("SetThumbnail", h.result, "the height is not a 32-bit number");
    value = 0.0;
  }
  // Cleared right before the call, so that the check below tells of this save and not of an
  // earlier allocation.
  HostClearAllocationFailure();
  const CallOutcome saved = RecipeCall(session, "SaveTextureThumbnail", path.c_str(), value);
  if (!Succeeded(saved)) {
    if (HostAllocationFailed()) {
      return RecipeFailure("SaveTextureThumbnail", saved.result, "out of memory; no thumbnail written");
    }
    return RecipeFailure(
        "SaveTextureThumbnail", saved.result,
        "no thumbnail written to " + args.out + " (sizes below 4, a missing folder or an unwritable file)");
  }
  // These are the sizes asked for; nothing is read back from the written file.
  const long w = args.byDefaults ? args.width : args.size;
  const long h = args.byDefaults ? args.height : args.size;
  std::printf("thumbnail %ld x %ld of %s (%d x %d) written to %s\n", w, h, args.image.c_str(),
              texture.record.storedWidth, texture.record.storedHeight, args.out.c_str());
  return 0;
}

}  // namespace

// The arguments are checked before the image is loaded, so a wrong call ends with status 2 without
// touching a file; an image that does not load gives 1.
int RecipeThumbnail(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)options;
  ThumbnailArgs parsed;
  std::string error;
  if (!ParseArgs(args, parsed, error)) {
    std::fprintf(stderr, "kvlhost thumbnail: %s\n", error.c_str());
    return kRecipeUsage;
  }
  HostTexture texture;
  if (!LoadHostTexture(parsed.image, texture, error)) {
    std::fprintf(stderr, "kvlhost thumbnail: %s\n", error.c_str());
    return kRecipeFailed;
  }
  // The record lives in the local texture, so the session must not keep its address after the
  // return. SaveThumbnail's early returns all come back here, and the earlier bitmap is put back
  // whether or not the save worked.
  ABMap* const previous = session.context.currentBitmap;
  session.context.currentBitmap = &texture.record;
  const int status = SaveThumbnail(session, parsed, texture);
  session.context.currentBitmap = previous;
  return status;
}
