/*
 * Holds one process-wide fault, replaced by each injection, which the dialog's steps query as they
 * run.
 */
#include "platform/DialogFaults.h"

namespace kvl::platform {

namespace {

struct Fault {
  bool armed = false;
  DialogStep step = DialogStep::DefaultOptions;
  PlatformStatus status = kStatusOK;
  int skip = 0;
};

Fault sFault;

}  // namespace

void InjectDialogFault(DialogStep step, PlatformStatus status, int skip) noexcept {
  sFault = Fault{true, step, status, skip};
}

void ClearDialogFault() noexcept { sFault = Fault{}; }

bool DialogStepFails(DialogStep step, PlatformStatus* status) noexcept {
  if (!sFault.armed || sFault.step != step) return false;
  // With skip 2, two calls pass and the third and later ones fail, because the fault stays armed
  // at zero.
  if (sFault.skip > 0) {
    --sFault.skip;
    return false;
  }
  if (status != nullptr) *status = sFault.status;
  return true;
}

}  // namespace kvl::platform
