// Whether the library's counting allocator refused a block: how kvlhost
// tells "out of memory" from a damaged file when a library call fails.
//
// The flag is found by name at run time, never referenced by the link: a
// reference from this program would give it a copy of the flag that the
// library, which binds its own data, never writes.
#pragma once

// handle: a dlopen handle of the library, or null for the one kvlhost links.
void HostClearAllocationFailure(void* handle);
bool HostAllocationFailed(void* handle);
