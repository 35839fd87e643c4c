// kvlhost: the command-line stand-in for the host application. It loads the
// plug-in with dlopen, finds commands with dlsym and runs host scripts or
// recipes against them.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostSetup.h"
#include "host/Plugin.h"
#include "host/Script.h"
#include "host/Session.h"
#include "host/recipes/Recipes.h"
#include "plugin/LibraryVersion.h"

namespace {

constexpr int kExitSyntax = 2;

void PrintUsage() {
  std::fprintf(stderr,
               "usage: kvlhost [options] run FILE|-\n"
               "       kvlhost [options] -e 'CALL' [-e 'CALL' ...]\n"
               "       kvlhost [options] RECIPE ARGS...\n"
               "       kvlhost [--plugin PATH] --version\n"
               "options:\n"
               "  --plugin PATH      load this library instead of looking for it beside kvlhost,\n"
               "                     in the installed library folder, then through the system\n"
               "  --mem1-size N      size of each call's mem1 block (default 1024)\n"
               "  --mesh MODEL.obj   build the host's current mesh from an OBJ file\n"
               "  --save-mesh OUT    write the host mesh as OBJ after the run\n"
               "  --preview OUT.png  draw the host mesh (mask, creases) after the run\n"
               "  --texture IMAGE    read an image as the host's current bitmap\n"
               "  --time             print each call's wall time on stderr\n"
               "  --version          print kvlhost's version and the loaded library's\n"
               "  -h, --help         print this help\n"
               "a CALL is: Name [text [value [mem1]]]\n");
  for (const Recipe* r = kRecipes; r->name != nullptr; ++r) {
    std::fprintf(stderr, "recipe: kvlhost %s\n", r->usage);
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvlhost: %s\n", message.c_str());
  return kExitSyntax;
}

bool ReadSource(const std::string& file, std::string& source) {
  std::ostringstream text;
  if (file == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text << in.rdbuf();
  }
  source = text.str();
  return true;
}

const Recipe* FindRecipe(const std::string& name) {
  for (const Recipe* r = kRecipes; r->name != nullptr; ++r) {
    if (name == r->name) return r;
  }
  return nullptr;
}

bool ParseMem1Size(const std::string& text, std::int32_t& size) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || n < 0 || n > (1L << 30)) return false;
  size = static_cast<std::int32_t>(n);
  return true;
}

// What the command line names besides the options.
struct CommandLine {
  bool version = false;            // --version
  std::vector<std::string> calls;  // -e arguments
  std::vector<std::string> rest;   // run FILE, or a recipe and its arguments
};

// What the command line asks for, once read: --version alone, or something
// to run. An exit status when that is missing or mixed; none to go on.
std::optional<int> CheckCommandLine(const CommandLine& line) {
  const bool nothingToRun = line.calls.empty() && line.rest.empty();
  if (line.version) {
    if (!nothingToRun) return Fail("--version takes no calls or recipe");
    return std::nullopt;
  }
  if (nothingToRun) {
    PrintUsage();
    return kExitSyntax;
  }
  return std::nullopt;
}

// Reads the options into session and options and the rest into line. An exit
// status when the command line ends the run (help, a bad option, nothing to
// run); none to go on.
std::optional<int> ParseCommandLine(int argc, char** argv, HostSession& session, HostOptions& options,
                                    CommandLine& line) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasNext = i + 1 < argc;
    // Once a script or recipe is named, every word is its own, options
    // included: the same action as the last branch, for another reason.
    if (!line.rest.empty()) {  // NOLINT(bugprone-branch-clone)
      line.rest.push_back(arg);
    } else if (arg == "--plugin" && hasNext) {
      options.pluginPath = argv[++i];
    } else if (arg == "--mem1-size" && hasNext) {
      if (!ParseMem1Size(argv[++i], session.mem1Size)) return Fail("bad --mem1-size");
    } else if (arg == "--mesh" && hasNext) {
      options.meshPath = argv[++i];
    } else if (arg == "--save-mesh" && hasNext) {
      options.saveMeshPath = argv[++i];
    } else if (arg == "--preview" && hasNext) {
      options.previewPath = argv[++i];
    } else if (arg == "--texture" && hasNext) {
      options.texturePath = argv[++i];
    } else if (arg == "--time") {
      session.timeCalls = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "-e" && hasNext) {
      line.calls.push_back(argv[++i]);
    } else if (arg == "-h" || arg == "--help") {
      PrintUsage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      PrintUsage();
      return Fail("unknown option " + arg);
    } else {
      line.rest.push_back(arg);
    }
  }
  return CheckCommandLine(line);
}

// What a run does: the calls of -e or of a script, or a recipe.
struct RunPlan {
  std::vector<ScriptCall> parsed;
  std::string scriptName = "-e";
  const Recipe* recipe = nullptr;
};

// Parses the calls or finds the recipe the command line names. False, with
// the message in error, when there is nothing that can run.
bool PlanRun(const CommandLine& line, RunPlan& plan, std::string& error) {
  if (!line.calls.empty()) {
    if (!line.rest.empty()) {
      error = "give either -e calls, run FILE or a recipe";
      return false;
    }
    std::string joined;
    for (const std::string& c : line.calls) joined += c + "\n";
    return ParseScript(joined, plan.scriptName, plan.parsed, error);
  }
  const std::vector<std::string>& rest = line.rest;
  if (rest[0] == "run") {
    if (rest.size() != 2) {
      error = "run takes one FILE (or - for standard input)";
      return false;
    }
    plan.scriptName = rest[1];
    std::string source;
    if (!ReadSource(rest[1], source)) {
      error = "cannot read " + rest[1];
      return false;
    }
    return ParseScript(source, plan.scriptName, plan.parsed, error);
  }
  plan.recipe = FindRecipe(rest[0]);
  if (plan.recipe == nullptr) {
    PrintUsage();
    error = "unknown recipe " + rest[0];
    return false;
  }
  return true;
}

// Sets up the host, runs the plan, saves what the run leaves and releases
// the host and the plug-in. The exit status.
int Run(HostSession& session, HostOptions& options, const CommandLine& line, const RunPlan& plan) {
  std::string error;
  HostState host;
  if (!PrepareHost(session, options, host, error)) return Fail(error);
  int status = 0;
  if (plan.recipe != nullptr) {
    status =
        plan.recipe->run(session, options, std::vector<std::string>(line.rest.begin() + 1, line.rest.end()));
  } else {
    RunCalls(session, plan.parsed);
  }
  if (!FinishHost(session, options, host, error)) {
    std::fprintf(stderr, "kvlhost: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  ReleaseHost(session, host);
  ClosePlugin(session.plugin);
  return status;
}

// The version the loaded library's Version command returns and the file it
// was loaded from: it differs from kvlhost's own when --plugin or the search
// finds another build.
int PrintLibraryVersion(const PluginLibrary& plugin) {
  const KvlCommandFn version = FindCommand(plugin, "Version");
  if (version == nullptr) return Fail(plugin.path + " has no Version command");
  Dl_info where{};
  const bool known = dladdr(reinterpret_cast<void*>(version), &where) != 0 && where.dli_fname != nullptr;
  // The loader names a library found through RUNPATH as bin/../lib/...
  const std::string file = std::filesystem::path(known ? where.dli_fname : plugin.path).lexically_normal();
  const float number = version(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  std::printf("library %s (%s)\n", FormatResult(number).c_str(), file.c_str());
  return 0;
}

}  // namespace

int RunMain(int argc, char** argv) {
  HostSession session;
  HostOptions options;
  CommandLine line;
  if (const std::optional<int> exit = ParseCommandLine(argc, argv, session, options, line)) {
    return *exit;
  }
  std::string error;
  if (line.version) std::printf("kvlhost %s\n", kKvlVersionText);
  const bool opened = options.pluginPath.empty() ? OpenDefaultPlugin(session.plugin, error)
                                                 : OpenPlugin(session.plugin, options.pluginPath, error);
  if (!opened) return Fail("cannot load plug-in: " + error);
  if (line.version) {
    const int status = PrintLibraryVersion(session.plugin);
    ClosePlugin(session.plugin);
    return status;
  }
  RunPlan plan;
  if (!PlanRun(line, plan, error)) return Fail(error);
  if (plan.recipe == nullptr && !ResolveCommands(session, plan.parsed, plan.scriptName, error)) {
    return Fail(error);
  }
  return Run(session, options, line, plan);
}

int main(int argc, char** argv) {
  // Every step reports its own allocation failures; this is the last guard,
  // so that no memory limit ends kvlhost with an uncaught exception.
  try {
    return RunMain(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("kvlhost: out of memory\n", stderr);
    return 1;
  }
}
