// The library's dynamic symbol table against the list of names it may export
// (system/ExportedNames.txt): a name that no line allows fails the test, and
// so does a plug-in command that is not exported.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestFiles.h"

namespace {

struct AllowList {
  std::vector<std::string> classes;
  std::set<std::string> names;
  std::vector<std::string> prefixes;
};

AllowList ReadAllowList(const std::string& path) {
  AllowList list;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, name;
    if (!(words >> kind >> name) || kind[0] == '#') continue;
    if (kind == "class")
      list.classes.push_back(name);
    else if (kind == "name")
      list.names.insert(name);
    else if (kind == "prefix")
      list.prefixes.push_back(name);
    else
      ADD_FAILURE() << "unknown line in " << path << ": " << line;
  }
  return list;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The name of a demangled symbol without its return type, its parameters and
// its ABI tags: "bool A::B<int>(char) const" gives "A::B<int>".
std::string QualifiedName(std::string_view symbol) {
  std::string head;
  int depth = 0;
  for (std::size_t i = 0; i < symbol.size(); ++i) {
    if (symbol.substr(i, 8) == "operator") {
      // The operator's own signs are not brackets: operator<, operator().
      std::size_t end = i + 8;
      if (symbol.substr(end, 2) == "()") end += 2;
      while (end < symbol.size() &&
             std::string_view("+-*/%^&|~!=<>[],").find(symbol[end]) != std::string_view::npos)
        ++end;
      head.append(symbol.substr(i, end - i));
      i = end - 1;
      continue;
    }
    const char c = symbol[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) break;
    head.push_back(c);
  }
  // A return type ends at the last blank outside template arguments, unless
  // that blank belongs to a conversion operator ("operator bool").
  depth = 0;
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '<') ++depth;
    if (head[i] == '>') --depth;
    if (head[i] == ' ' && depth == 0 && !(i >= 8 && head.compare(i - 8, 8, "operator") == 0))
      nameStart = i + 1;
  }
  std::string name = head.substr(nameStart);
  for (std::size_t tag; (tag = name.find("[abi:")) != std::string::npos;) {
    name.erase(tag, name.find(']', tag) + 1 - tag);
  }
  return name;
}

bool Allowed(const AllowList& list, const std::string& name) {
  if (list.names.count(name) != 0) return true;
  for (const std::string& c : list.classes) {
    if (StartsWith(name, c + "::")) return true;
  }
  for (const std::string& p : list.prefixes) {
    if (StartsWith(name, p)) return true;
  }
  return false;
}

// The names in a listing of nm over the built library, "<address> <type> <name>".
std::vector<std::string> NmNames(const std::string& options) {
  const kvltest::CommandOutput nm =
      kvltest::RunCommand("nm " + options + " " + kvltest::ShellQuote(KVL_PLUGIN_PATH));
  EXPECT_EQ(nm.status, 0);
  std::vector<std::string> names;
  for (const std::string& line : kvltest::Lines(nm.out)) {
    const std::size_t first = line.find(' ');
    if (first == std::string::npos || line.size() < first + 3) continue;
    names.push_back(line.substr(first + 3));
  }
  return names;
}

// Demangled names of what the built library defines and exports. The
// AddressSanitizer build adds an indicator "__odr_asan.<name>" for every
// exported global; it stands for that global and is judged as its name.
std::vector<std::string> ExportedSymbols() {
  // Unsorted (-p), both listings keep the symbol table's order.
  const std::vector<std::string> mangled = NmNames("-D -p --defined-only");
  const std::vector<std::string> demangled = NmNames("-DC -p --defined-only");
  EXPECT_EQ(mangled.size(), demangled.size());
  std::map<std::string, std::string> demangledOf;
  for (std::size_t i = 0; i < mangled.size() && i < demangled.size(); ++i) {
    demangledOf[mangled[i]] = demangled[i];
  }
  constexpr std::string_view kOdrIndicator = "__odr_asan.";
  std::vector<std::string> symbols;
  for (const std::string& name : demangled) {
    if (StartsWith(name, kOdrIndicator)) {
      const auto global = demangledOf.find(name.substr(kOdrIndicator.size()));
      EXPECT_TRUE(global != demangledOf.end()) << name << " stands for no exported global";
      if (global != demangledOf.end()) symbols.push_back(global->second);
      continue;
    }
    symbols.push_back(name);
  }
  return symbols;
}

TEST(ExportedNames, QualifiedNamesDropReturnTypesParametersAndTags) {
  const struct {
    const char* symbol;
    const char* name;
  } cases[] = {
      {"LoadOBJFile", "LoadOBJFile"},
      {"WavefrontOBJ::OBJModel::read(std::string const&, bool)", "WavefrontOBJ::OBJModel::read"},
      {"bool WavefrontOBJ::blockarray::AppendBlock<A, B>(A&, B*)",
       "WavefrontOBJ::blockarray::AppendBlock<A, B>"},
      {"WavefrontOBJ::OBJModel::GetFaceGroupName[abi:cxx11](unsigned int) const",
       "WavefrontOBJ::OBJModel::GetFaceGroupName"},
      {"ARect::operator<(ARect const&) const", "ARect::operator<"},
      {"APoint::operator()(int)", "APoint::operator()"},
      {"AVar::operator bool() const", "AVar::operator bool"},
      {"unsigned int STR_Length(char const*)", "STR_Length"},
      {"vtable for ABitMap", "ABitMap"},
  };
  for (const auto& c : cases) EXPECT_EQ(QualifiedName(c.symbol), c.name) << c.symbol;
}

TEST(ExportedNames, RulesAllowClassMembersNamesAndPrefixesOnly) {
  AllowList list;
  list.classes = {"ABitMap"};
  list.names = {"LoadOBJFile"};
  list.prefixes = {"Sys_"};
  EXPECT_TRUE(Allowed(list, "ABitMap::Allocate"));
  EXPECT_TRUE(Allowed(list, "ABitMap::ABitMap"));
  EXPECT_TRUE(Allowed(list, "LoadOBJFile"));
  EXPECT_TRUE(Allowed(list, "Sys_FileOpen"));
  EXPECT_FALSE(Allowed(list, "ABitMapHelper"));
  EXPECT_FALSE(Allowed(list, "ABitMap"));  // "vtable for ABitMap", "typeinfo for ABitMap"
  EXPECT_FALSE(Allowed(list, "LoadOBJFileFast"));
  EXPECT_FALSE(Allowed(list, "std::vector<int>::~vector"));
}

TEST(ExportedNames, EveryExportedNameIsOnTheList) {
  const AllowList list = ReadAllowList(std::string(KVL_SOURCE_DIR) + "/system/ExportedNames.txt");
  ASSERT_FALSE(list.names.empty());
  const std::vector<std::string> symbols = ExportedSymbols();
  ASSERT_FALSE(symbols.empty());
  for (const std::string& symbol : symbols) {
    EXPECT_TRUE(Allowed(list, QualifiedName(symbol)))
        << "exported but not in system/ExportedNames.txt: " << symbol;
  }
}

TEST(ExportedNames, TheTwentySixCommandsAreExportedUnmangled) {
  // The commands as plugin/Commands.h declares them.
  std::set<std::string> commands;
  std::ifstream header(std::string(KVL_SOURCE_DIR) + "/plugin/Commands.h");
  std::string line;
  const std::string mark = "KVL_EXPORT float ";
  while (std::getline(header, line)) {
    if (!StartsWith(line, mark)) continue;
    commands.insert(line.substr(mark.size(), line.find('(') - mark.size()));
  }
  EXPECT_EQ(commands.size(), 26u);
  const std::vector<std::string> symbols = ExportedSymbols();
  const std::set<std::string> exported(symbols.begin(), symbols.end());
  for (const std::string& command : commands) EXPECT_EQ(exported.count(command), 1u) << command;
}

}  // namespace
