// The system's open dialog on Linux: the desktop's file chooser, run as a
// separate program for the length of one modal call.
//
// Use: get the default settings, change them, create the dialog with an event
// callback, give it a filter of type identifiers, run it (it returns when the
// user has closed it), fetch the answer, dispose of the dialog.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/FileRefList.h"
#include "platform/PlatformStatus.h"
#include "platform/TypeIdentifiers.h"

namespace kvl::platform {

// Option flags of a dialog.
constexpr std::uint32_t kNavAllowMultipleFiles = 1u << 0;

struct NavDialogCreationOptions {
  std::uint32_t optionFlags = 0;
  std::string windowTitle;  // empty: the chooser's own title
};

// Linux files carry no type or creator codes, so a type list restricts
// nothing; only the type identifiers of the filter do.
struct NavTypeList {
  DescType componentSignature = FourCharCode("****");
  std::span<const DescType> osTypes;
};

struct NavDialog;
using NavDialogRef = NavDialog*;

// What the event callback receives with every message.
struct NavCBRec {
  NavDialogRef context = nullptr;  // the dialog that sends it
};

using NavEventCallbackMessage = long;
constexpr NavEventCallbackMessage kNavCBStart = 1;        // the dialog is about to be shown
constexpr NavEventCallbackMessage kNavCBTerminate = 3;    // the dialog has gone
constexpr NavEventCallbackMessage kNavCBUserAction = 12;  // the user closed it with a button

// Called on the caller's thread during NavDialogRun; must not throw.
using NavEventProc = void (*)(NavEventCallbackMessage message, NavCBRec* params, void* userData);

using NavUserAction = std::uint32_t;
constexpr NavUserAction kNavUserActionNone = 0;
constexpr NavUserAction kNavUserActionCancel = 1;
constexpr NavUserAction kNavUserActionOpen = 2;

// The user's answer. The reply owns its selection until NavDisposeReply.
struct NavReplyRecord {
  bool validRecord = false;  // true when the selection holds at least one file
  DescList selection;
};

// The chooser program: "zenity" looked up on PATH unless set. Tests put a
// fake in its place; an empty name restores the default.
void SetFileChooserProgram(std::string program);

// The number of dialogs created and not yet disposed of.
std::int32_t NavLiveDialogCount() noexcept;

PlatformStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* outOptions) noexcept;

PlatformStatus NavCreateGetFileDialog(const NavDialogCreationOptions* options, const NavTypeList* typeList,
                                      NavEventProc eventProc, void* userData,
                                      NavDialogRef* outDialog) noexcept;

// Only files whose extension is one of the identifiers' can be chosen. The
// dialog keeps its own copy of the list.
PlatformStatus NavDialogSetFilterTypeIdentifiers(NavDialogRef dialog,
                                                 const TypeIdentifierArray* identifiers) noexcept;

// Shows the dialog and returns when the user has closed it. A dialog that
// cannot be shown gives kStatusNoDisplay, kStatusChooserMissing or
// kStatusChooserFailed. The chooser opens in the current directory.
PlatformStatus NavDialogRun(NavDialogRef dialog) noexcept;

// After NavDialogRun: kStatusOK with the chosen files (validRecord false when
// none of the paths the chooser returned names an acceptable file), or
// kStatusUserCanceled. The reply must be empty on entry.
PlatformStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* outReply) noexcept;

// The button the user closed the dialog with; kNavUserActionNone before that.
NavUserAction NavDialogGetUserAction(NavDialogRef dialog) noexcept;

void NavDisposeReply(NavReplyRecord* reply) noexcept;

// Releases the dialog; null is ignored.
void NavDialogDispose(NavDialogRef dialog) noexcept;

}  // namespace kvl::platform
