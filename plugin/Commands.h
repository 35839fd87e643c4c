// The plug-in commands: every function the host's scripts call by name.
//
// All commands share one frame of seven arguments and return one float:
// 0 for success, a negative status, or the count or value asked for.
// They have C linkage so the host finds them under their plain names.
#pragma once

#include <cstdint>

#include "plugin/HostRecords.h"
#include "system/Export.h"

#define KVL_COMMAND_PARAMS                                                                              \
  const char *text, double value, char *mem1, std::int32_t mem1Size, char *mem2, std::int32_t mem2Size, \
      HostContext *ctx

extern "C" {

// The type of every command, for hosts that look them up with dlsym.
typedef float (*KvlCommandFn)(const char* text, double value, char* mem1, std::int32_t mem1Size, char* mem2,
                              std::int32_t mem2Size, HostContext* ctx);

KVL_EXPORT float Version(KVL_COMMAND_PARAMS);
KVL_EXPORT float GetOpenDialog(KVL_COMMAND_PARAMS);
KVL_EXPORT float GetFilePath(KVL_COMMAND_PARAMS);
KVL_EXPORT float ClearFileList(KVL_COMMAND_PARAMS);
KVL_EXPORT float FileDelete(KVL_COMMAND_PARAMS);
KVL_EXPORT float SetFolder(KVL_COMMAND_PARAMS);
KVL_EXPORT float OpenFolder(KVL_COMMAND_PARAMS);
KVL_EXPORT float GetFile(KVL_COMMAND_PARAMS);
KVL_EXPORT float CloseFolder(KVL_COMMAND_PARAMS);
KVL_EXPORT float ScaleOBJModel(KVL_COMMAND_PARAMS);
KVL_EXPORT float SwapVertices(KVL_COMMAND_PARAMS);
KVL_EXPORT float SetThumbnail(KVL_COMMAND_PARAMS);
KVL_EXPORT float FreeOBJModel(KVL_COMMAND_PARAMS);
KVL_EXPORT float FlipOBJModel(KVL_COMMAND_PARAMS);
KVL_EXPORT float ReplaceOBJVertices(KVL_COMMAND_PARAMS);
KVL_EXPORT float SetMesh3DInfo(KVL_COMMAND_PARAMS);
KVL_EXPORT float GetMesh3DInfo(KVL_COMMAND_PARAMS);
KVL_EXPORT float ExportOBJSmoothGroup(KVL_COMMAND_PARAMS);
KVL_EXPORT float GetOBJSmoothGroupInfo(KVL_COMMAND_PARAMS);
KVL_EXPORT float SaveTextureThumbnail(KVL_COMMAND_PARAMS);
KVL_EXPORT float ExportOBJGroup(KVL_COMMAND_PARAMS);
KVL_EXPORT float GetOBJInfo(KVL_COMMAND_PARAMS);
KVL_EXPORT float SetMesh3DFromOBJGroup(KVL_COMMAND_PARAMS);
KVL_EXPORT float SetMesh3DFromOBJSmoothGroup(KVL_COMMAND_PARAMS);
KVL_EXPORT float LoadOBJFile(KVL_COMMAND_PARAMS);
KVL_EXPORT float GetOBJGroupInfo(KVL_COMMAND_PARAMS);

}  // extern "C"
