// Holding off SIGXFSZ around a system write.
//
// A write past the process's file-size limit (RLIMIT_FSIZE) raises SIGXFSZ,
// whose default action ends the process with a core dump. While the signal is
// blocked on the writing thread the write fails with EFBIG instead, which the
// writer reports like a full disk. The signal the failed write left pending
// is taken back before the thread's mask is restored; a caller that had
// blocked SIGXFSZ itself keeps what is pending.
#pragma once

#include <signal.h>

class SysFileSizeSignalHold {
 public:
  SysFileSizeSignalHold();
  ~SysFileSizeSignalHold();
  SysFileSizeSignalHold(const SysFileSizeSignalHold&) = delete;
  SysFileSizeSignalHold& operator=(const SysFileSizeSignalHold&) = delete;

  // After a write failed with EFBIG: discards the SIGXFSZ it raised.
  void TakeBackRaised();

 private:
  sigset_t previous_;
  bool heldHere_ = false;  // SIGXFSZ was not blocked before
};
