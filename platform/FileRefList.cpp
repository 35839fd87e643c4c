/*
 * Stores file references behind a DescList and hands out copies of them. The list owns its store
 * from MakeFileRefList until AEDisposeDesc, so a plain copy of a DescList shares the store and
 * only one of the two may be disposed of. Exceptions from copying strings become status codes
 * here.
 */
#include "platform/FileRefList.h"

#include <new>
#include <vector>

namespace kvl::platform {

struct FileRefStore {
  std::vector<FileRef> refs;
};

namespace {

const FileRefStore* StoreOf(const DescList* list) noexcept {
  if (list == nullptr || list->descriptorType != kTypeFileRefList) return nullptr;
  return list->dataHandle;
}

}  // namespace

PlatformStatus MakeFileRefList(std::span<const std::string> paths, DescList* out) noexcept {
  // A list that still has data is refused, since overwriting the handle would lose the only way to
  // release it.
  if (out == nullptr || out->dataHandle != nullptr) return kStatusBadParameter;
  try {
    auto* store = new FileRefStore;
    try {
      store->refs.reserve(paths.size());
      for (const std::string& p : paths) store->refs.push_back(FileRef{p});
    } catch (...) {
      // The store has no owner until it is put into out, so it must be freed here; out is written
      // only after every copy has succeeded.
      delete store;
      throw;
    }
    out->descriptorType = kTypeFileRefList;
    out->dataHandle = store;
    return kStatusOK;
  } catch (...) {
    return kStatusOutOfMemory;
  }
}

PlatformStatus AECountItems(const DescList* list, std::int32_t* count) noexcept {
  if (list == nullptr || count == nullptr) return kStatusBadParameter;
  const FileRefStore* store = StoreOf(list);
  *count = store != nullptr ? static_cast<std::int32_t>(store->refs.size()) : 0;
  return kStatusOK;
}

PlatformStatus AEGetNthPtr(const DescList* list, std::int32_t index, FileRef* out) noexcept {
  if (list == nullptr || out == nullptr) return kStatusBadParameter;
  const FileRefStore* store = StoreOf(list);
  // The lower bound is tested before the cast: an index of 0 would otherwise pass and wrap when 1
  // is subtracted below.
  if (store == nullptr || index < 1 || static_cast<std::size_t>(index) > store->refs.size()) {
    return kStatusEntryNotFound;
  }
  try {
    *out = store->refs[static_cast<std::size_t>(index) - 1];
    return kStatusOK;
  } catch (...) {
    return kStatusOutOfMemory;
  }
}

void AEDisposeDesc(DescList* list) noexcept {
  if (list == nullptr) return;
  delete list->dataHandle;
  // Clearing the handle makes a second dispose harmless and lets the list be filled again.
  list->dataHandle = nullptr;
  list->descriptorType = kTypeNull;
}

PathResult CopyPOSIXPath(const FileRef& ref, std::string* path) noexcept {
  if (path == nullptr) return PathResult::NoPath;
  if (ref.path.empty() || ref.path[0] != '/') return PathResult::NoLocation;
  try {
    *path = ref.path;
    return PathResult::OK;
  } catch (...) {
    return PathResult::NoPath;
  }
}

}  // namespace kvl::platform
