// Whether the library's counting allocator refused a block: how kvlhost
// tells "out of memory" from a damaged file when a library call fails.
//
// The flag is the library's exported global, referenced through the link:
// the library binds its globals as ordinary data, so it writes the copy this
// program reads, and so does a second copy of the library loaded with
// --plugin, which shares the first one's globals.
#pragma once

// handle: unused (a dlopen handle of the library, or null); every copy of the
// library in the process sets the one flag.
void HostClearAllocationFailure(void* handle);
bool HostAllocationFailed(void* handle);
