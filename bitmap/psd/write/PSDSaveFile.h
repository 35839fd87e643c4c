// The one way a PSD file reaches its path: a replacement (system/SysReplaceFile.h)
// of the file the file layer's rules name, so that nothing is at the target
// until every byte is written, and a failed or killed save leaves the target
// as it was (absent, when it did not exist).
#pragma once

#include "system/SysReplaceFile.h"

// Starts the replacement of the file at path: an existing file that opens for
// writing, or a new one where the "!:" form lets the file layer create it
// (Sys_FileWriteTarget). False when neither applies or the replacement cannot
// be started; nothing is created then.
bool PSDSaveOpen(SysReplaceFile& out, const char* path);

// Puts the finished file at its target: 0, or -1 (gIncompleteSaveCount set to
// 1, the target as it was) when any write since PSDSaveOpen failed.
int PSDSaveCommit(SysReplaceFile& out);
