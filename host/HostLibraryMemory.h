// Whether the library's counting allocator refused a block: how kvlhost
// tells "out of memory" from a damaged file when a library call fails.
//
// The flag is the library's exported global, referenced through the link:
// the library binds its globals as ordinary data, so it writes the copy this
// program reads, and so does a second copy of the library loaded with
// --plugin, which shares the first one's globals. One flag thus serves every
// copy of the library in the process.
#pragma once

void HostClearAllocationFailure();
bool HostAllocationFailed();
