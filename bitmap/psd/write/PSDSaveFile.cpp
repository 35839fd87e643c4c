/*
 * Saves bytes by opening a replacement, writing into it and committing it; SaveToFile runs the
 * three steps for a finished block.
 */
#include "bitmap/psd/write/PSDSaveFile.h"

#include <string>

#include "bitmap/psd/PSDFile.h"
#include "system/SysFile.h"

bool PSDSaveOpen(SysReplaceFile& out, const char* path) {
  std::string target;
  if (!Sys_FileWriteTarget(path, target)) return false;
  if (Sys_ReplaceOpen(out, target.c_str())) return true;
  // A path refused by Sys_FileWriteTarget returns earlier and leaves this unset.
  gIncompleteSaveCount = 1;
  return false;
}

int PSDSaveCommit(SysReplaceFile& out) {
  if (Sys_ReplaceCommit(out)) return 0;
  gIncompleteSaveCount = 1;
  return -1;
}

int SaveToFile(const char* path, void* data, int length) {
  if (path == nullptr || length < 0 || (data == nullptr && length > 0)) return -1;
  SysReplaceFile out;
  if (!PSDSaveOpen(out, path)) return -1;
  // No result is checked here; PSDSaveCommit reports a failed write.
  Sys_ReplaceWrite(out, data, static_cast<std::size_t>(length));
  return PSDSaveCommit(out);
}
