#include "platform/ChooserArguments.h"

#include <sys/random.h>

#include <random>

namespace kvl::platform {

namespace {

constexpr char kRecordSeparator = '\x1e';

char AsciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void FillRandom(unsigned char* bytes, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(bytes + got, n - got, 0);
    // getrandom may deliver fewer bytes than asked for, hence the loop; any error ends it, and the
    // fallback below fills only the bytes still lacking.
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got == n) return;
  std::random_device device;  // getrandom unavailable (old kernel, seccomp)
  for (std::size_t i = got; i < n; ++i) bytes[i] = static_cast<unsigned char>(device());
}

// The filter's display name; the chooser splits the filter argument at the
// first '|', so the name must not hold one.
std::string FilterName(const std::vector<std::string>& extensions) {
  std::string name;
  for (const std::string& ext : extensions) {
    if (!name.empty()) name += ", ";
    name += ext;
  }
  return name + " files";
}

}  // namespace

std::string FreshSeparator() {
  unsigned char bytes[16];
  FillRandom(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string sep(1, kRecordSeparator);
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3f adds '3' and then 'f'.
    sep += kHex[b >> 4];
    sep += kHex[b & 15];
  }
  sep += kRecordSeparator;
  return sep;
}

std::string CaseInsensitivePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char upper = AsciiUpper(c);
    // Characters without a separate upper case stand for themselves, so "mp3" gives "*.[mM][pP]3".
    if (upper == c) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += c;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

std::vector<std::string> ChooserArguments(const ChooserRequest& request) {
  std::vector<std::string> argv = {request.program, "--file-selection", "--modal"};
  if (request.multiple) argv.push_back("--multiple");
  argv.push_back("--separator=" + request.separator);
  if (!request.title.empty()) argv.push_back("--title=" + request.title);
  if (!request.extensions.empty()) {
    // For "obj" and "stl" the value is "obj, stl files | *.[oO][bB][jJ] *.[sS][tT][lL]".
    std::string filter = FilterName(request.extensions) + " |";
    for (const std::string& ext : request.extensions) {
      filter += ' ';
      filter += CaseInsensitivePattern(ext);
    }
    argv.push_back("--file-filter=" + filter);
  }
  if (!request.startFolder.empty()) {
    // A trailing '/' makes the chooser open the folder rather than select it.
    std::string start = request.startFolder;
    if (start.back() != '/') start += '/';
    argv.push_back("--filename=" + start);
  }
  return argv;
}

}  // namespace kvl::platform
