// Running the independent readers on files we wrote and collecting what they
// decode. The readers are called by their Debian paths: a python3 or convert
// earlier on PATH may be another build without the modules we need.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace interop {

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kConvert = "/usr/bin/convert";
inline constexpr const char* kIdentify = "/usr/bin/identify";

// What a reader printed, and how it exited.
using Output = kvltest::CommandOutput;
using kvltest::RunCommand;
using kvltest::ShellQuote;

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

// What psd-tools read: each line of tests/interop/psd_tools_read.py, keyed by
// its first word (a plane line by "plane I"); alpha lines are collected in order.
struct PsdToolsView {
  Output run;
  std::map<std::string, std::string> facts;
  std::vector<std::vector<std::uint8_t>> planes;
  std::vector<std::string> alphaNames;
  std::vector<int> resourceIds;

  const std::string& Fact(const std::string& key) { return facts[key]; }
};

inline PsdToolsView PsdTools(const std::string& psdPath) {
  PsdToolsView view;
  const std::string script = std::string(KVL_INTEROP_DIR) + "/psd_tools_read.py";
  view.run = RunCommand(std::string(kPython) + " " + ShellQuote(script) + " " + ShellQuote(psdPath));
  std::istringstream lines(view.run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "plane") {
      const std::size_t second = rest.find(' ');
      view.planes.push_back(FromHex(second == std::string::npos ? "" : rest.substr(second + 1)));
    } else if (key == "alpha") {
      view.alphaNames.push_back(rest);
    } else if (key == "resources") {
      std::istringstream ids(rest);
      for (int id; ids >> id;) view.resourceIds.push_back(id);
    } else {
      view.facts[key] = rest;
    }
  }
  return view;
}

// ImageMagick's merged image as interleaved 8-bit RGB.
inline Output MagickRGB(const std::string& psdPath) {
  return RunCommand(std::string(kConvert) + " " + ShellQuote(psdPath + "[0]") + " -depth 8 rgb:- 2>&1");
}

// ImageMagick's merged image as 16-bit grey samples, most significant byte first.
inline Output MagickGray16(const std::string& psdPath) {
  return RunCommand(std::string(kConvert) + " " + ShellQuote(psdPath + "[0]") +
                    " -endian MSB -depth 16 gray:- 2>&1");
}

// "WxH channels" of the merged image.
inline Output MagickIdentify(const std::string& psdPath) {
  return RunCommand(std::string(kIdentify) + " -format '%wx%h %[channels]\\n' " +
                    ShellQuote(psdPath + "[0]") + " 2>&1");
}

// The image-resources section as ImageMagick extracts it (without its length field).
inline Output MagickResources(const std::string& psdPath) {
  return RunCommand(std::string(kConvert) + " " + ShellQuote(psdPath) + " 8bim:- 2>&1");
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace interop
