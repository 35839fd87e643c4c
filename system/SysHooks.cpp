/*
 * Turns the monotonic clock into milliseconds; the other functions have no effect.
 */
#include "system/SysHooks.h"

#include <time.h>

std::uint64_t Sys_Ticks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t micros =
      static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  // 2 s and 3999999 ns make 2003999 microseconds, hence 2003.
  return micros / 1000u;
}

void Sys_BreakToDebugger() {}

void Sys_SystemMsgOk(const char* message, const char* detail) { (void)message, (void)detail; }

int Sys_SetClipboardText(const char* text, int length) {
  (void)text, (void)length;
  return 0;
}
