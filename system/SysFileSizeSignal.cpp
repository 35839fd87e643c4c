/*
 * Keeps SIGXFSZ blocked on the constructing thread for the object's lifetime, then restores the
 * earlier mask; TakeBackRaised has to run before destruction.
 */
#include "system/SysFileSizeSignal.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace {

sigset_t FileSizeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGXFSZ);
  return set;
}

}  // namespace

SysFileSizeSignalHold::SysFileSizeSignalHold() {
  const sigset_t set = FileSizeSignal();
  if (pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0) {
    heldHere_ = sigismember(&previous_, SIGXFSZ) == 0;
  }
}

SysFileSizeSignalHold::~SysFileSizeSignalHold() {
  if (heldHere_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SysFileSizeSignalHold::TakeBackRaised() {
  if (!heldHere_) return;
  const int saved = errno;
  const sigset_t set = FileSizeSignal();
  const timespec now{};
  // The zero timeout makes this a poll that fails with EAGAIN once nothing is pending, hence the
  // saved errno.
  while (sigtimedwait(&set, nullptr, &now) == SIGXFSZ) {
  }
  errno = saved;
}
