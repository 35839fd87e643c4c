/*
 * Clears and reads one global flag: clear it before a library call, read it after.
 */
#include "host/HostLibraryMemory.h"

#include "system/SysMemory.h"

void HostClearAllocationFailure() { gMemAllocationFailed = false; }

bool HostAllocationFailed() { return gMemAllocationFailed; }
