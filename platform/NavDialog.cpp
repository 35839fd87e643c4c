#include "platform/NavDialog.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "platform/ChildEnvironment.h"
#include "platform/ChooserArguments.h"
#include "platform/ChooserProcess.h"
#include "platform/ChosenEntries.h"
#include "platform/DialogFaults.h"

namespace kvl::platform {

struct NavDialog {
  NavDialogCreationOptions options;
  NavEventProc eventProc = nullptr;
  void* userData = nullptr;
  std::vector<std::string> extensions;  // empty: no filter
  // Tells how the last run ended, apart from what NavDialogRun returned: not run, cancelled, or
  // OK.
  PlatformStatus replyStatus = kStatusDialogNotRun;
  NavUserAction userAction = kNavUserActionNone;
  std::vector<std::string> chosen;
};

namespace {

constexpr const char* kDefaultChooser = "zenity";

std::string sChooserProgram = kDefaultChooser;
std::int32_t sLiveDialogs = 0;

void Notify(NavDialog& dialog, NavEventCallbackMessage message) noexcept {
  if (dialog.eventProc == nullptr) return;
  NavCBRec params;
  // The callback receives the dialog itself as context, so it can ask for the user action while
  // the dialog is running.
  params.context = &dialog;
  dialog.eventProc(message, &params, dialog.userData);
}

std::string CurrentFolder() {
  // With a null buffer the C library allocates one of the needed size, which must be released with
  // free.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return {};  // removed since: let the chooser pick
  std::string folder(cwd);
  std::free(cwd);
  return folder;
}

PlatformStatus StatusOf(ChooserOutcome outcome) noexcept {
  switch (outcome) {
    case ChooserOutcome::Chosen:
    case ChooserOutcome::Cancelled:
      return kStatusOK;
    case ChooserOutcome::NoDisplay:
      return kStatusNoDisplay;
    case ChooserOutcome::Missing:
      return kStatusChooserMissing;
    case ChooserOutcome::Failed:
      break;
  }
  return kStatusChooserFailed;
}

PlatformStatus RunChooser(NavDialog& dialog) {
  // Without a display the chooser would only fail; do not start it at all.
  if (!DisplayConfigured()) return kStatusNoDisplay;
  ChooserRequest request;
  request.program = sChooserProgram;
  request.title = dialog.options.windowTitle;
  request.multiple = (dialog.options.optionFlags & kNavAllowMultipleFiles) != 0;
  request.extensions = dialog.extensions;
  request.startFolder = CurrentFolder();
  // Kept in the request because the output below must be split with the same bytes the chooser was
  // given.
  request.separator = FreshSeparator();
  const ChooserRun run = RunChooserProgram(ChooserArguments(request),
                                           ChooserEnvironment(CurrentEnvironment(), UTF8LocaleAvailable()));
  const PlatformStatus status = StatusOf(run.outcome);
  if (status != kStatusOK) return status;
  if (run.outcome == ChooserOutcome::Cancelled) {
    dialog.userAction = kNavUserActionCancel;
    dialog.replyStatus = kStatusUserCanceled;
    return kStatusOK;
  }
  std::vector<std::string> entries = SplitChooserOutput(run.output, request.separator);
  // A chooser that allows one file answering with several is broken.
  if (!request.multiple && entries.size() > 1) return kStatusChooserFailed;
  // Entries that fail the check are dropped without an error, so chosen can end up empty although
  // the action is Open. The list is built before the action and status are set, so an exception
  // here leaves the dialog marked as not run.
  dialog.chosen = AcceptableEntries(std::move(entries), dialog.extensions);
  dialog.userAction = kNavUserActionOpen;
  dialog.replyStatus = kStatusOK;
  return kStatusOK;
}

}  // namespace

void SetFileChooserProgram(std::string program) {
  sChooserProgram = program.empty() ? std::string(kDefaultChooser) : std::move(program);
}

std::int32_t NavLiveDialogCount() noexcept { return sLiveDialogs; }

PlatformStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* outOptions) noexcept {
  if (outOptions == nullptr) return kStatusBadParameter;
  PlatformStatus status;
  if (DialogStepFails(DialogStep::DefaultOptions, &status)) return status;
  outOptions->optionFlags = 0;
  outOptions->windowTitle.clear();
  return kStatusOK;
}

PlatformStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, const NavTypeList* typeList,
                                      NavEventProc eventProc, void* userData,
                                      NavDialogRef* outDialog) noexcept {
  (void)typeList;  // restricts nothing here
  if (options == nullptr || outDialog == nullptr) return kStatusBadParameter;
  PlatformStatus status;
  if (DialogStepFails(DialogStep::CreateDialog, &status)) return status;
  try {
    auto* dialog = new NavDialog;
    try {
      dialog->options = *options;
    } catch (...) {
      delete dialog;
      throw;
    }
    dialog->eventProc = eventProc;
    dialog->userData = userData;
    ++sLiveDialogs;
    *outDialog = dialog;
    return kStatusOK;
  } catch (...) {
    return kStatusOutOfMemory;
  }
}

PlatformStatus NavDialogSetFilterTypeIdentifiers(NavDialogRef dialog,
                                                 const TypeIdentifierArray* identifiers) noexcept {
  // An empty identifier list is refused, because an empty extensions member means no filter and
  // would let every file through.
  if (dialog == nullptr || identifiers == nullptr || identifiers->extensions.empty()) {
    return kStatusBadParameter;
  }
  PlatformStatus status;
  if (DialogStepFails(DialogStep::SetFilter, &status)) return status;
  try {
    dialog->extensions = identifiers->extensions;
    return kStatusOK;
  } catch (...) {
    return kStatusOutOfMemory;
  }
}

PlatformStatus NavDialogRun(NavDialogRef dialog) noexcept {
  if (dialog == nullptr) return kStatusBadParameter;
  PlatformStatus status;
  if (DialogStepFails(DialogStep::Run, &status)) return status;
  // Clearing the previous result first means a failed second run cannot offer the files of the
  // first; its reply is then kStatusDialogNotRun.
  dialog->replyStatus = kStatusDialogNotRun;
  dialog->userAction = kNavUserActionNone;
  dialog->chosen.clear();
  Notify(*dialog, kNavCBStart);
  try {
    status = RunChooser(*dialog);
  } catch (...) {
    status = kStatusOutOfMemory;
  }
  // A cancel is announced as a user action too. A run that fails from here on sends only the start
  // and terminate events, and terminate comes last in either case.
  if (status == kStatusOK) Notify(*dialog, kNavCBUserAction);
  Notify(*dialog, kNavCBTerminate);
  return status;
}

PlatformStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* outReply) noexcept {
  if (dialog == nullptr || outReply == nullptr || outReply->selection.dataHandle != nullptr) {
    return kStatusBadParameter;
  }
  PlatformStatus status;
  if (DialogStepFails(DialogStep::GetReply, &status)) return status;
  outReply->validRecord = false;
  if (dialog->replyStatus != kStatusOK) return dialog->replyStatus;
  // OK with validRecord false and an empty selection means the user chose, but no entry was
  // acceptable; callers must check validRecord as well as the status.
  if (dialog->chosen.empty()) return kStatusOK;
  // The paths are copied into the reply, so it stays usable after the dialog is disposed of and
  // needs its own NavDisposeReply.
  status = MakeFileRefList(dialog->chosen, &outReply->selection);
  if (status == kStatusOK) outReply->validRecord = true;
  return status;
}

NavUserAction NavDialogGetUserAction(NavDialogRef dialog) noexcept {
  return dialog != nullptr ? dialog->userAction : kNavUserActionNone;
}

void NavDisposeReply(NavReplyRecord* reply) noexcept {
  if (reply == nullptr) return;
  AEDisposeDesc(&reply->selection);
  reply->validRecord = false;
}

void NavDialogDispose(NavDialogRef dialog) noexcept {
  // Returning on null also protects the count, which must drop only for a dialog that was really
  // created.
  if (dialog == nullptr) return;
  delete dialog;
  --sLiveDialogs;
}

}  // namespace kvl::platform
