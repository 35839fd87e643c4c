/*
 * Turns extension tags into heap-allocated identifiers and gathers their text in a list for the
 * dialog's filter. The list copies each string, so an identifier may be released before the list.
 * Failures come back as null or false, because exceptions are caught inside the noexcept
 * functions.
 */
#include "platform/TypeIdentifiers.h"

#include <new>

#include "platform/AsciiCase.h"
#include "platform/DialogFaults.h"

namespace kvl::platform {

namespace {

constexpr std::size_t kLongestExtension = 32;

// Explicit ranges do not depend on the locale and, unlike std::isalnum, accept negative char
// values.
bool IsAsciiAlnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

TypeIdentifier* UTTypeCreatePreferredIdentifierForTag(std::string_view tag) noexcept {
  if (DialogStepFails(DialogStep::TypeIdentifier, nullptr)) return nullptr;
  if (tag.empty() || tag.size() > kLongestExtension) return nullptr;
  for (char c : tag) {
    if (!IsAsciiAlnum(c)) return nullptr;
  }
  try {
    std::string ext(tag);
    for (char& c : ext) c = AsciiLower(c);
    return new TypeIdentifier{std::move(ext)};
  } catch (...) {
    return nullptr;
  }
}

TypeIdentifierArray* CFArrayCreateMutable() noexcept {
  if (DialogStepFails(DialogStep::TypeList, nullptr)) return nullptr;
  return new (std::nothrow) TypeIdentifierArray;
}

bool CFArrayAppendValue(TypeIdentifierArray* array, const TypeIdentifier* identifier) noexcept {
  if (array == nullptr || identifier == nullptr) return false;
  if (DialogStepFails(DialogStep::AppendType, nullptr)) return false;
  try {
    // If push_back throws, the vector keeps its former contents.
    array->extensions.push_back(identifier->extension);
    return true;
  } catch (...) {
    return false;
  }
}

void CFRelease(TypeIdentifier* identifier) noexcept { delete identifier; }
void CFRelease(TypeIdentifierArray* array) noexcept { delete array; }

}  // namespace kvl::platform
