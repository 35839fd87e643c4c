#include "platform/ChosenEntries.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/AsciiCase.h"

namespace kvl::platform {

namespace {

bool ExtensionIsOneOf(std::string_view path, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return true;
  // Without a '/', rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
  // Cutting the folder off first keeps a dot in "/a.obj/readme" from counting as an extension.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), AsciiLower);
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

}  // namespace

std::vector<std::string> SplitChooserOutput(std::string_view output, std::string_view separator) {
  if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  std::vector<std::string> entries;
  if (output.empty()) return entries;
  if (separator.empty()) {
    entries.emplace_back(output);
    return entries;
  }
  for (;;) {
    const std::size_t at = output.find(separator);
    // At the last entry the position is npos, and substr then takes all that remains.
    entries.emplace_back(output.substr(0, at));
    if (at == std::string_view::npos) break;
    output.remove_prefix(at + separator.size());
  }
  return entries;
}

bool IsAcceptableEntry(const std::string& path, const std::vector<std::string>& extensions) {
  // stat reads a C string and would stop at a NUL, checking a different, shorter name than the
  // entry holds.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  if (!ExtensionIsOneOf(path, extensions)) return false;
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> AcceptableEntries(std::vector<std::string> entries,
                                           const std::vector<std::string>& extensions) {
  std::erase_if(entries, [&](const std::string& e) { return !IsAcceptableEntry(e, extensions); });
  return entries;
}

}  // namespace kvl::platform
