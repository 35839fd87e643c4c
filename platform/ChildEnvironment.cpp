/*
 * Builds the chooser's environment by rewriting a copy of a given "NAME=value" list, and only when
 * the effective character type is not already UTF-8. ChooserEnvironment depends on its two
 * arguments alone; CurrentEnvironment and UTF8LocaleAvailable obtain them from the process and the
 * C library. The helpers return views into the entries, so a view is good only while the list it
 * came from is alive and unchanged.
 */
#include "platform/ChildEnvironment.h"

#include <locale.h>

#include "platform/AsciiCase.h"

extern char** environ;

namespace kvl::platform {

namespace {

constexpr const char* kUTF8Locale = "C.UTF-8";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view NameOf(std::string_view entry) noexcept { return entry.substr(0, entry.find('=')); }

std::string_view ValueOf(std::string_view entry) noexcept {
  const std::size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
}

std::string_view ValueOfVariable(const std::vector<std::string>& env, std::string_view name) noexcept {
  for (const std::string& entry : env) {
    // The first entry of a name wins, even when its value is empty and a later duplicate has one.
    if (NameOf(entry) == name) return ValueOf(entry);
  }
  return {};
}

// The value that decides one locale category, in the C library's order of
// precedence; an empty variable counts as unset.
std::string_view EffectiveValue(const std::vector<std::string>& env, std::string_view category) noexcept {
  for (std::string_view name : {std::string_view("LC_ALL"), category, std::string_view("LANG")}) {
    const std::string_view value = ValueOfVariable(env, name);
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

bool LocaleNameIsUTF8(std::string_view name) noexcept {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = name.substr(dot + 1);
  // "de_DE.UTF-8@euro" has become "UTF-8@euro" here and is cut to "UTF-8"; without an '@' the
  // whole rest is kept.
  charset = charset.substr(0, charset.find('@'));
  return EqualsIgnoringCase(charset, "UTF-8") || EqualsIgnoringCase(charset, "utf8");
}

std::vector<std::string> ChooserEnvironment(const std::vector<std::string>& callerEnvironment,
                                            bool utf8Available) {
  if (!utf8Available || LocaleNameIsUTF8(EffectiveValue(callerEnvironment, "LC_CTYPE"))) {
    return callerEnvironment;
  }
  // LC_ALL overrides every category, so it cannot stay; LANG takes its value
  // and the LC_ variables it was hiding go, which keeps every category but
  // the character type as the caller had it.
  const std::string all(ValueOfVariable(callerEnvironment, "LC_ALL"));
  std::vector<std::string> env;
  env.reserve(callerEnvironment.size() + 2);
  for (const std::string& entry : callerEnvironment) {
    const std::string_view name = NameOf(entry);
    // LC_ALL begins with "LC_" too, so this test also drops LC_ALL itself. With
    // LC_ALL=de_DE.ISO-8859-1, LANG=C and LC_TIME=C, all three go and the result gains
    // LANG=de_DE.ISO-8859-1 and LC_CTYPE=C.UTF-8.
    const bool hidden = !all.empty() && (name == "LANG" || name.substr(0, 3) == "LC_");
    if (hidden || name == "LC_CTYPE") continue;
    env.push_back(entry);
  }
  if (!all.empty()) env.push_back("LANG=" + all);
  env.push_back(std::string("LC_CTYPE=") + kUTF8Locale);
  return env;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

bool UTF8LocaleAvailable() noexcept {
  // Loading the locale into a separate object tests for it without changing the locale the process
  // runs in.
  locale_t probe = newlocale(LC_CTYPE_MASK, kUTF8Locale, static_cast<locale_t>(0));
  if (probe == static_cast<locale_t>(0)) return false;
  freelocale(probe);
  return true;
}

}  // namespace kvl::platform
