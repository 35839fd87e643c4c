#include "host/HostLibraryMemory.h"

#include <dlfcn.h>

namespace {

bool* Flag(void* handle) {
  return static_cast<bool*>(dlsym(handle != nullptr ? handle : RTLD_DEFAULT, "gMemAllocationFailed"));
}

}  // namespace

void HostClearAllocationFailure(void* handle) {
  if (bool* flag = Flag(handle)) *flag = false;
}

bool HostAllocationFailed(void* handle) {
  const bool* flag = Flag(handle);
  return flag != nullptr && *flag;
}
