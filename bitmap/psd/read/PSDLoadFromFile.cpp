// LoadFromFile: a whole file in one block of the counting allocator.
#include "bitmap/psd/PSDFile.h"
#include "system/SysFile.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

char* LoadFromFile(const char* path, int* size) {
  if (size != nullptr) *size = 0;
  if (path == nullptr) return nullptr;
  // The file layer opens regular files of at most 2147483647 bytes only.
  void* file = Sys_FileOpen(path, false);
  if (file == nullptr) return nullptr;
  const int length = Sys_FileGetSize(file);
  char* block = nullptr;
  if (length > 0) block = static_cast<char*>(MY_MEM_MALLOC(length, "LoadFromFile"));
  int read = 0;
  if (block != nullptr) {
    read = Sys_FileRead(file, block, length);
    // A file that shrank since its size was taken gives no block: every
    // block handed out holds the whole file, so its allocated size is the
    // file's (LoadPSD relies on that for a caller's block).
    if (read != length) {
      Sys_BreakToDebugger();
      MY_MEM_FREE(block);
      block = nullptr;
    }
  }
  Sys_FileClose(file, false);
  if (block != nullptr && size != nullptr) *size = read;
  return block;
}
