// The clock and the three hooks toward the user and the developer. In this
// system the hooks have no effect; callers go on as after a dismissed message.
#pragma once

#include <cstdint>

#include "system/Export.h"

// Milliseconds from the monotonic microsecond clock, truncated; kept in 64 bits.
KVL_EXPORT std::uint64_t Sys_Ticks();

// Called where an internal precondition failed; the caller continues.
KVL_EXPORT void Sys_BreakToDebugger();
// An OK-only message; nothing is shown.
KVL_EXPORT void Sys_SystemMsgOk(const char* message, const char* detail);
// The clipboard is left alone; returns 0.
KVL_EXPORT int Sys_SetClipboardText(const char* text, int length);
