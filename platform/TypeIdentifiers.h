// File-type identifiers for the open dialog's filter. On Linux a file's type
// is its name extension, so an identifier stands for one extension.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvl::platform {

struct TypeIdentifier {
  std::string extension;  // lower-case letters and digits
};

struct TypeIdentifierArray {
  std::vector<std::string> extensions;
};

// The identifier of data files with the name extension tag ("obj", "KVL";
// compared without regard to letter case). Null when tag is empty, longer
// than 32 bytes or holds anything but ASCII letters and digits, or when
// memory runs out.
TypeIdentifier* UTTypeCreatePreferredIdentifierForTag(std::string_view tag) noexcept;

// An empty list of identifiers; null when memory runs out.
TypeIdentifierArray* CFArrayCreateMutable() noexcept;

// Appends a copy of the identifier; false when it cannot (null argument, no
// memory), the list then being unchanged.
bool CFArrayAppendValue(TypeIdentifierArray* array, const TypeIdentifier* identifier) noexcept;

// Releases an identifier or a list; null is ignored.
void CFRelease(TypeIdentifier* identifier) noexcept;
void CFRelease(TypeIdentifierArray* array) noexcept;

}  // namespace kvl::platform
