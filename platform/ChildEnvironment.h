// The environment the file chooser runs in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvl::platform {

// True when a locale name (as in LANG or LC_CTYPE) selects the UTF-8 character
// set: "C.UTF-8", "en_US.utf8", "de_DE.UTF-8@euro".
bool LocaleNameIsUTF8(std::string_view name) noexcept;

// The caller's environment ("NAME=value" entries) with the character type made
// UTF-8 when it is not: a chooser working in an 8-bit character set turns every
// other byte of a path into '?', and the path is lost. The other locale
// categories keep their values. utf8Available says whether C.UTF-8 exists;
// without it the environment is passed unchanged.
std::vector<std::string> ChooserEnvironment(const std::vector<std::string>& callerEnvironment,
                                            bool utf8Available);

// The process's own environment, entry by entry.
std::vector<std::string> CurrentEnvironment();

// Whether the C.UTF-8 locale can be loaded on this machine.
bool UTF8LocaleAvailable() noexcept;

}  // namespace kvl::platform
