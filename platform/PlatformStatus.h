// Status values of the Linux dialog layer. 0 is success; every failure is a
// distinct negative number that the file commands hand back to the script.
#pragma once

#include <cstdint>

namespace kvl::platform {

using PlatformStatus = std::int32_t;

constexpr PlatformStatus kStatusOK = 0;
// The user closed the dialog with Cancel or Escape.
constexpr PlatformStatus kStatusUserCanceled = -128;
// The list of file types for the dialog's filter could not be built.
constexpr PlatformStatus kStatusTypeFilterUnavailable = -4960;

// The layer's own failures.
constexpr PlatformStatus kStatusBadParameter = -5000;  // a null or invalid argument
constexpr PlatformStatus kStatusOutOfMemory = -5001;
constexpr PlatformStatus kStatusNoDisplay = -5010;       // no X or Wayland display to show it on
constexpr PlatformStatus kStatusChooserMissing = -5011;  // the chooser program is not installed
constexpr PlatformStatus kStatusChooserFailed = -5012;   // it could not run, crashed or answered nonsense
constexpr PlatformStatus kStatusDialogNotRun = -5013;    // an answer asked for before the dialog ran
constexpr PlatformStatus kStatusEntryNotFound = -5020;   // a number outside the list of chosen files

}  // namespace kvl::platform
