// The counting allocator and the raw memory operations.
//
// Blocks from MY_MEM_MALLOC / MY_MEM_MALLOC_CLEAR go back only through
// MY_MEM_FREE; they are never mixed with other allocators' blocks.
#pragma once

#include <cstdint>

#include "system/Export.h"

// Bytes ever handed out by MY_MEM_MALLOC (never decreased; wraps modulo 2^32
// rather than overflowing).
KVL_EXPORT extern std::int32_t gAllocatedMem;
// Set when an allocation fails; nothing clears it.
KVL_EXPORT extern bool gMemAllocationFailed;
// Cleared by every MY_MEM_MALLOC call.
KVL_EXPORT extern bool gMem_SkipNExtErrorMessage;

// A new block of size bytes with undefined contents, or null. A size of 0
// gives a valid empty block; a negative size fails like an exhausted heap.
KVL_EXPORT void* MY_MEM_MALLOC(int size, const char* tag);
// As MY_MEM_MALLOC, with the first size bytes zeroed.
KVL_EXPORT void* MY_MEM_MALLOC_CLEAR(int size, const char* tag);
// Releases a block of MY_MEM_MALLOC; null is ignored.
KVL_EXPORT void MY_MEM_FREE(void* block);
// The block's size as the allocator keeps it; 0 for null.
KVL_EXPORT int Sys_GetMemSize(const void* block);
// Blocks handed out by MY_MEM_MALLOC and not given back yet: what a caller
// that must release everything it allocated can be checked against.
std::int32_t Sys_MemBlocksInUse();

// Test seam. While armed, the failAt-th MY_MEM_MALLOC call counted from the
// arming (1-based) fails as an exhausted heap would, so that every failure path
// of a caller can be walked; Sys_MemTestSeamCalls tells how many calls were made.
void Sys_MemArmTestSeam(long failAt);
void Sys_MemDisarmTestSeam();
long Sys_MemTestSeamCalls();

KVL_EXPORT void Sys_MemCopy(void* dst, const void* src, int count);
KVL_EXPORT void Sys_MemMove(void* dst, const void* src, int count);
KVL_EXPORT void Sys_MemSet(void* dst, char fill, int count);
KVL_EXPORT void Sys_MemZero(void* dst, int count);

// Free bytes the platform reports (available physical memory on Linux, since
// the heap itself has no fixed size). Both flags are ignored.
KVL_EXPORT long Sys_AvailableSystemMem(bool purge, bool contiguous);
