// Turning the chooser's output into the list of chosen files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvl::platform {

// Splits the output at every separator after dropping the one line feed that
// ends it. Empty output gives no entries.
std::vector<std::string> SplitChooserOutput(std::string_view output, std::string_view separator);

// The chooser's filter only limits what it lists: a path typed by hand comes
// back whatever it names, and a name that is not valid UTF-8 comes back as
// "(null)". An entry is kept when it is an absolute path of an existing
// regular file whose extension is one of extensions (lower-case) in any letter
// case; with no extensions any regular file is kept.
bool IsAcceptableEntry(const std::string& path, const std::vector<std::string>& extensions);

std::vector<std::string> AcceptableEntries(std::vector<std::string> entries,
                                           const std::vector<std::string>& extensions);

}  // namespace kvl::platform
