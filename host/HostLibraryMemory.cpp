#include "host/HostLibraryMemory.h"

#include "system/SysMemory.h"

void HostClearAllocationFailure(void* handle) {
  (void)handle;
  gMemAllocationFailed = false;
}

bool HostAllocationFailed(void* handle) {
  (void)handle;
  return gMemAllocationFailed;
}
