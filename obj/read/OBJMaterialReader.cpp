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
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/read/OBJReadSupport.h"
#include "obj/read/OBJStreamScan.h"
#include "system/SysRetryIO.h"

namespace WavefrontOBJ {

namespace {

// Longest line kept; the rest of a longer physical line is skipped, so a
// library without line feeds cannot make one line grow without bound.
constexpr std::size_t kMaxMaterialLine = std::size_t{1} << 20;

// The library's lines, each up to its line feed (not kept). The file is read
// in blocks and cut with memchr: a byte at a time through buffered input
// cost a call and a few tests per byte.
class MaterialLines {
 public:
  explicit MaterialLines(int fd) : fd_(fd) {}

  // False at the end of the file, or when reading failed, once nothing more
  // was read.
  bool Next(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (pos_ == end_ && !Refill()) return any;
      any = true;
      const std::size_t left = end_ - pos_;
      const auto* feed = static_cast<const char*>(std::memchr(block_ + pos_, '\n', left));
      const std::size_t length = feed != nullptr ? static_cast<std::size_t>(feed - (block_ + pos_)) : left;
      line.append(block_ + pos_, std::min(length, kMaxMaterialLine - line.size()));
      pos_ += length;
      if (feed != nullptr) {
        ++pos_;
        return true;
      }
    }
  }
  bool Failed() const { return failed_; }

 private:
  bool Refill() {
    pos_ = 0;
    end_ = 0;
    if (failed_) return false;
    const ssize_t got = SysRead(fd_, block_, sizeof block_);
    if (got < 0) {
      failed_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(got);
    return got > 0;
  }

  int fd_;
  char block_[4096];
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

// The rest of a line, read as a stream over it would read it.
struct LineRest {
  const char* p;
  const char* end;
};

void ReadOneDouble(double& value, LineRest& in) { OBJStreamDouble(in.p, in.end, value); }

// Up to three doubles; the first that cannot be read ends the line.
void ReadThreeDoubles(double* values, LineRest& in) {
  for (int i = 0; i < 3; ++i) {
    if (!OBJStreamDouble(in.p, in.end, values[i])) return;
  }
}

void ReadWord(std::string& target, LineRest& in, const std::string& prefix) {
  std::string word;
  if (OBJStreamWord(in.p, in.end, word)) target = prefix + word;
}

// The keywords of the table; Unknown for every other.
enum class Field { Ns, D, Illum, Ni, Kd, Ka, Ks, MapKd, MapKs, MapKa, MapBump, MapD, Unknown };

// Found by length first: comparing each line's keyword with the twelve in
// turn was a good part of reading a library.
Field FieldNamed(std::string_view keyword) {
  struct Entry {
    std::string_view name;
    Field field;
  };
  static constexpr Entry kShort[] = {{"d", Field::D},   {"ns", Field::Ns}, {"ni", Field::Ni},
                                     {"kd", Field::Kd}, {"ka", Field::Ka}, {"ks", Field::Ks}};
  static constexpr Entry kLong[] = {{"illum", Field::Illum},  {"map_d", Field::MapD},
                                    {"map_kd", Field::MapKd}, {"map_ks", Field::MapKs},
                                    {"map_ka", Field::MapKa}, {"map_bump", Field::MapBump}};
  const auto find = [keyword](const auto& table) {
    for (const Entry& entry : table) {
      if (entry.name.size() == keyword.size() && entry.name == keyword) return entry.field;
    }
    return Field::Unknown;
  };
  return keyword.size() <= 2 ? find(kShort) : find(kLong);
}

// Stores the value of one keyword line; false for a keyword outside the table.
bool StoreField(OBJMaterial& material, const std::string& keyword, LineRest& in, const std::string& prefix) {
  switch (FieldNamed(keyword)) {
    case Field::Ns:
      ReadOneDouble(material.Ns, in);
      return true;
    case Field::D:
      ReadOneDouble(material.d, in);
      return true;
    case Field::Illum:
      ReadOneDouble(material.illum, in);
      return true;
    case Field::Ni:
      ReadOneDouble(material.Ni, in);
      return true;
    case Field::Kd:
      ReadThreeDoubles(material.Kd, in);
      return true;
    case Field::Ka:
      ReadThreeDoubles(material.Ka, in);
      return true;
    case Field::Ks:
      ReadThreeDoubles(material.Ks, in);
      return true;
    case Field::MapKd:
      ReadWord(material.mapKd, in, prefix);
      return true;
    case Field::MapKs:
      ReadWord(material.mapKs, in, prefix);
      return true;
    case Field::MapKa:
      ReadWord(material.mapKa, in, std::string());
      return true;
    case Field::MapBump:
      ReadWord(material.mapBump, in, prefix);
      return true;
    case Field::MapD:
      ReadWord(material.mapD, in, prefix);
      return true;
    case Field::Unknown:
      break;
  }
  return false;
}

}  // namespace

bool OBJModel::readMaterialFile(const std::string& libraryPath, std::vector<OBJMaterial*>& list,
                                bool strict) {
  const OBJFileDescriptor file = OBJOpenRegularFileDescriptor(libraryPath);
  if (!file) {
    message += "Materials file missing: " + libraryPath;
    return false;
  }
  const std::string prefix = getPath(libraryPath);
  OBJMaterial* current = nullptr;
  MaterialLines lines(file.get());
  std::string line;
  std::string keyword;
  while (lines.Next(line)) {
    LineRest in{line.data(), line.data() + line.size()};
    if (!OBJStreamWord(in.p, in.end, keyword) || keyword[0] == '#') continue;
    OBJLowerCase(keyword);

    if (keyword == "newmtl") {
      auto material = std::make_unique<OBJMaterial>();
      // No name: the material keeps an empty one.
      OBJStreamWord(in.p, in.end, material->name);
      list.push_back(material.get());
      current = material.release();
      continue;
    }
    if (current == nullptr) {
      OBJAppendText(message, {" line \"", line, "\" for newmtl in ", libraryPath});
      return false;
    }
    if (!StoreField(*current, keyword, in, prefix)) {
      OBJAppendText(message, {" line \"", line, "\" in ", libraryPath, " in not valid.\n"});
      if (strict) return false;
    }
  }
  if (lines.Failed()) {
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
