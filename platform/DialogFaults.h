// Failures on demand for the steps of the open dialog. The real causes
// (memory running out, a chooser breaking half-way) are too rare to reach
// every release path of the file commands through them; tests make a step
// fail here instead. Nothing fails unless a test asks for it.
#pragma once

#include "platform/PlatformStatus.h"

namespace kvl::platform {

enum class DialogStep {
  DefaultOptions,  // NavGetDefaultDialogCreationOptions
  CreateDialog,    // NavCreateGetFileDialog
  TypeIdentifier,  // UTTypeCreatePreferredIdentifierForTag
  TypeList,        // CFArrayCreateMutable
  AppendType,      // CFArrayAppendValue
  SetFilter,       // NavDialogSetFilterTypeIdentifiers
  Run,             // NavDialogRun
  GetReply,        // NavDialogGetReply
};

// From now on the first `skip` calls of step succeed and every later one
// fails with status (or gives nothing, for a step that makes an object).
void InjectDialogFault(DialogStep step, PlatformStatus status, int skip = 0) noexcept;
void ClearDialogFault() noexcept;

// For the layer itself: true, with the status to report, when this call of
// step is to fail.
bool DialogStepFails(DialogStep step, PlatformStatus* status) noexcept;

}  // namespace kvl::platform
