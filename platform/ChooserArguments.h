// The command line of the file chooser (zenity's file selection).
#pragma once

#include <string>
#include <vector>

namespace kvl::platform {

struct ChooserRequest {
  std::string program;                  // looked up on PATH unless it holds a '/'
  std::string title;                    // empty: the chooser's own
  bool multiple = false;                // allow several files at once
  std::vector<std::string> extensions;  // lower-case, letters and digits; empty: every file
  std::string startFolder;              // empty: the chooser's own choice
  std::string separator;                // put between the chosen paths
};

// A separator no file name will contain: a file name may hold any byte but
// NUL and '/', so '|' and line feeds occur in real names. Fresh random bytes
// each call: 0x1e, 32 hex digits, 0x1e.
std::string FreshSeparator();

// "*.[oO][bB][jJ]": the chooser's patterns are case-sensitive, and D.OBJ is
// as much a model as d.obj.
std::string CaseInsensitivePattern(const std::string& extension);

// argv for the request, program first.
std::vector<std::string> ChooserArguments(const ChooserRequest& request);

}  // namespace kvl::platform
