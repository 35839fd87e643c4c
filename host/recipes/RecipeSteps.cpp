/*
 * Wraps the calls a recipe makes so that a failing command explains itself, and checks the words
 * of its command line. A step first makes sure the mem1 text fits, then goes through RecipeCall; a
 * negative or NaN result is looked up in the table of meanings and printed with RecipeFailure.
 * Nothing here ends the recipe: the caller has to test ok and return.
 */
#include "host/recipes/RecipeSteps.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

struct StatusMeaning {
  const char* command;
  int status;
  const char* meaning;
};

// Searched from the top by command and status together, so a second row for the same pair would
// never be reached.
constexpr StatusMeaning kMeanings[] = {
    {"LoadOBJFile", -1, "the OBJ file could not be read"},
    {"GetOBJGroupInfo", -1, "no model, no such group, or an unknown keyword"},
    {"GetOBJGroupInfo", -2, "no block to receive the group name"},
    {"GetOBJSmoothGroupInfo", -1, "no model, no such smoothing group, or an unknown keyword"},
    {"ExportOBJGroup", -1,
     "no model, no such group, a group without a vertex span, or the output file cannot be "
     "written"},
    {"ExportOBJSmoothGroup", -1,
     "no model, no such smoothing group, one without faces, or the output file cannot be "
     "written"},
    {"FlipOBJModel", -1, "no model is loaded"},
    {"ScaleOBJModel", -1, "the input file cannot be read"},
    {"ScaleOBJModel", -2, "the output path is missing or the output file cannot be written"},
    {"SwapVertices", -1,
     "a file cannot be read or written, a file has no vertex lines, the vertex counts differ, "
     "the destination has nothing but vertex and comment lines, or one of its relative indices "
     "reaches before its first vertex"},
    {"SwapVertices", -2, "a path is missing"},
    {"SetMesh3DInfo", -1, "no host mesh, an unknown keyword, or a value out of range"},
    {"SetMesh3DFromOBJGroup", -1,
     "no model, host mesh or such group, or the mesh's arrays do not match the model"},
    {"SetMesh3DFromOBJGroup", -3, "the host mesh and the model have different vertex counts"},
    {"SetMesh3DFromOBJSmoothGroup", -1,
     "no model, host mesh or such smoothing group, or the mesh's arrays do not match the model"},
    {"SetMesh3DFromOBJSmoothGroup", -3, "the host mesh and the model have different vertex counts"},
};

}  // namespace

// The statuses are small whole numbers, which a float holds exactly, so == is enough. NaN equals
// no row and gets the general text.
std::string RecipeStatusMeaning(const std::string& command, float status) {
  for (const StatusMeaning& m : kMeanings) {
    if (command == m.command && status == static_cast<float>(m.status)) return m.meaning;
  }
  return "the command failed";
}

RecipeStepResult RecipeStep(HostSession& session, const std::string& command, const char* text, double value,
                            const std::string* mem1Text) {
  RecipeStepResult step;
  // A path that the block cannot hold whole would name another file.
  if (mem1Text != nullptr && mem1Text->size() >= static_cast<std::size_t>(session.mem1Size)) {
    std::fprintf(stderr, "kvlhost: %s: the path %s does not fit the %d-byte mem1 block\n", command.c_str(),
                 mem1Text->c_str(), static_cast<int>(session.mem1Size));
    // The command has not been called and the message is already out, so this -1 skips both the
    // table and RecipeFailure.
    step.result = -1.0f;
    return step;
  }
  const CallOutcome outcome = RecipeCall(session, command, text, value, mem1Text);
  step.result = outcome.result;
  if (outcome.mem1Changed) step.mem1Text = outcome.mem1Text;
  // NaN < 0 is false, so without the isnan test a NaN would count as success. Zero and positive
  // results pass.
  step.ok = !(outcome.result < 0.0f) && !std::isnan(outcome.result);
  if (!step.ok) {
    std::string meaning = RecipeStatusMeaning(command, outcome.result);
    if (!step.mem1Text.empty()) meaning += " (" + step.mem1Text + ")";
    RecipeFailure(command, outcome.result, meaning);
  }
  return step;
}

int RecipeUsage(const char* recipe, const std::string& problem) {
  std::fprintf(stderr, "kvlhost %s: %s\n", recipe, problem.c_str());
  for (const Recipe* r = kRecipes; r->name != nullptr; ++r) {
    // The std::string makes == compare characters; two const char* would compare addresses.
    if (std::string(r->name) == recipe) std::fprintf(stderr, "usage: kvlhost %s\n", r->usage);
  }
  return kRecipeUsage;
}

std::optional<double> RecipeNumber(const std::string& word) {
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // For "1.5x" strtod stops at the x, short of the end, and the word is refused.
  if (end != word.c_str() + word.size()) return std::nullopt;
  return value;
}

// strtol reports overflow only through errno and never clears it, hence the reset first. An empty
// text leaves end at its start and fails. value is overwritten even when the result is false.
bool RecipeWholeNumber(const std::string& text, long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0';
}

std::string RecipeCreatablePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return "!:" + (ec ? path : absolute.string());
}

// Prints nothing and drops the result, so the recipe's exit status stands. The session must
// outlive this object.
RecipeModelScope::~RecipeModelScope() { RecipeCall(session, "FreeOBJModel", nullptr); }
