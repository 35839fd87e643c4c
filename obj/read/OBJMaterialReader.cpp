// Reading MTL material libraries.
//
// Accepted lines (keywords in any case; "#" lines and blank lines skipped):
//   newmtl NAME            starts a material (the name keeps its case)
//   ns|d|illum|ni NUMBER   one double
//   kd|ka|ks R G B         three doubles
//   map_kd|map_ks|map_bump|map_d FILE   the library's folder + FILE
//   map_ka FILE            FILE as written
// A number or word that is missing or unreadable leaves the field as it was,
// so a short line keeps the defaults rather than inventing values.
#include <cstdio>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/read/OBJReadSupport.h"

namespace WavefrontOBJ {

namespace {

// Longest line kept; the rest of a longer physical line is skipped, so a
// library without line feeds cannot make one line grow without bound.
constexpr std::size_t kMaxMaterialLine = std::size_t{1} << 20;

// Reads up to the next line feed (not kept). False at the end of the file
// when nothing was read.
bool ReadBoundedLine(std::FILE* file, std::string& line) {
  line.clear();
  bool any = false;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxMaterialLine) line.push_back(static_cast<char>(c));
  }
  return any;
}

void ReadOneDouble(double& value, std::istream& in) {
  double read = 0.0;
  if (in >> read) value = read;
}

void ReadWord(std::string& target, std::istream& in, const std::string& prefix) {
  std::string word;
  if (in >> word) target = prefix + word;
}

// Stores the value of one keyword line; false for a keyword outside the table.
bool StoreField(OBJModel& model, OBJMaterial& material, const std::string& keyword,
                std::istream& in, const std::string& prefix) {
  if (keyword == "ns") {
    ReadOneDouble(material.Ns, in);
  } else if (keyword == "d") {
    ReadOneDouble(material.d, in);
  } else if (keyword == "illum") {
    ReadOneDouble(material.illum, in);
  } else if (keyword == "ni") {
    ReadOneDouble(material.Ni, in);
  } else if (keyword == "kd") {
    model.readThreeDouble(material.Kd, in);
  } else if (keyword == "ka") {
    model.readThreeDouble(material.Ka, in);
  } else if (keyword == "ks") {
    model.readThreeDouble(material.Ks, in);
  } else if (keyword == "map_kd") {
    ReadWord(material.mapKd, in, prefix);
  } else if (keyword == "map_ks") {
    ReadWord(material.mapKs, in, prefix);
  } else if (keyword == "map_ka") {
    ReadWord(material.mapKa, in, std::string());
  } else if (keyword == "map_bump") {
    ReadWord(material.mapBump, in, prefix);
  } else if (keyword == "map_d") {
    ReadWord(material.mapD, in, prefix);
  } else {
    return false;
  }
  return true;
}

// A stream swallows an allocation failure during an extraction and only sets
// badbit, which a string stream sets for nothing else; the value read would
// silently be missing. The shortage goes on as what it is.
void ThrowIfOutOfMemory(const std::istream& in) {
  if (in.bad()) throw std::bad_alloc();
}

}  // namespace

bool OBJModel::readMaterialFile(const std::string& libraryPath, std::vector<OBJMaterial*>& list,
                                bool strict) {
  OBJFilePtr file = OBJOpenRegularFile(libraryPath);
  if (!file) {
    message += "Materials file missing: " + libraryPath;
    return false;
  }
  const std::string prefix = getPath(libraryPath);
  OBJMaterial* current = nullptr;
  std::string line;
  while (ReadBoundedLine(file.get(), line)) {
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::string keyword;
    const bool hasKeyword = static_cast<bool>(in >> keyword);
    ThrowIfOutOfMemory(in);
    if (!hasKeyword || keyword[0] == '#') continue;
    OBJLowerCase(keyword);

    if (keyword == "newmtl") {
      auto material = std::make_unique<OBJMaterial>();
      in >> material->name;  // no name: the material keeps an empty one
      ThrowIfOutOfMemory(in);
      list.push_back(material.get());
      current = material.release();
      continue;
    }
    if (current == nullptr) {
      message += " line \"" + line + "\" for newmtl in " + libraryPath;
      return false;
    }
    const bool stored = StoreField(*this, *current, keyword, in, prefix);
    ThrowIfOutOfMemory(in);
    if (!stored) {
      message += " line \"" + line + "\" in " + libraryPath + " in not valid.\n";
      if (strict) return false;
    }
  }
  if (std::ferror(file.get())) {
    message += "Materials file missing: " + libraryPath;
    return false;
  }
  return true;
}

void OBJModel::readThreeDouble(double* values, std::istream& stream) {
  for (int i = 0; i < 3; ++i) {
    double read = 0.0;
    if (!(stream >> read)) return;
    values[i] = read;
  }
}

}  // namespace WavefrontOBJ
