// Lists of file references: what the open dialog hands back, one reference
// per chosen file, and how a reference becomes a path.
//
// On Linux a file is named by the bytes of its path, so a reference holds
// those bytes unchanged; they are never re-encoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/PlatformStatus.h"

namespace kvl::platform {

using DescType = std::uint32_t;

constexpr DescType FourCharCode(const char (&code)[5]) noexcept {
  return static_cast<DescType>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<DescType>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<DescType>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<DescType>(static_cast<unsigned char>(code[3]));
}

constexpr DescType kTypeNull = 0;  // an empty list
constexpr DescType kTypeFileRefList = FourCharCode("list");

struct FileRefStore;  // the references themselves, owned by the list

// A descriptor list: a type code and a handle to its data. A zero-initialised
// list is empty; releasing an empty list is harmless.
struct DescList {
  DescType descriptorType = kTypeNull;
  FileRefStore* dataHandle = nullptr;
};

struct FileRef {
  std::string path;
};

// A list holding one reference per path, in order. Replaces nothing: out must
// be empty. kStatusOutOfMemory when it cannot be made (out stays empty).
PlatformStatus MakeFileRefList(std::span<const std::string> paths, DescList* out) noexcept;

// The number of entries; 0 for an empty list.
PlatformStatus AECountItems(const DescList* list, std::int32_t* count) noexcept;

// Entry number index, counted from 1. kStatusEntryNotFound for an index below
// 1 or above the count (an empty list has no entries).
PlatformStatus AEGetNthPtr(const DescList* list, std::int32_t index, FileRef* out) noexcept;

// Releases the list's data and leaves it empty.
void AEDisposeDesc(DescList* list) noexcept;

enum class PathResult {
  OK,
  NoLocation,  // the reference names no file location
  NoPath,      // the path text cannot be produced
};

// The POSIX path of a reference, as the bytes on disk.
PathResult CopyPOSIXPath(const FileRef& ref, std::string* path) noexcept;

}  // namespace kvl::platform
