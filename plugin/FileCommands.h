// The file selection and folder commands' shared state: the files chosen in
// the last open dialog, the dialog's answer and the folder being listed.
#pragma once

#include <dirent.h>

#include "platform/FileRefList.h"
#include "platform/NavDialog.h"
#include "system/Export.h"

// One file reference per chosen file, in the order the dialog reported them;
// empty until a dialog returns a selection, and again after ClearFileList.
KVL_EXPORT extern kvl::platform::DescList docList;

// What GetOpenDialog returns when the dialog gives no selection.
KVL_EXPORT extern float answer;

// The folder OpenFolder opened for GetFile, or null.
KVL_EXPORT extern DIR* folder;

// GetFile's status for an entry whose name does not fit mem1 (or a null
// mem1): the name is not cut, since a cut name is another file's. The entry
// is passed over, so a script reading until -3 still gets to the end.
constexpr float kGetFileNameDoesNotFit = -2.0f;

// The open dialog's event callback.
void MyNavEventProc(long message, kvl::platform::NavCBRec* params, void* userData);
