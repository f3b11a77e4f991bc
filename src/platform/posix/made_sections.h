// The sections this process made and has not removed yet, kept where a signal handler can
// remove them (names ready beforehand, no allocation), and the mode that seals a section.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace velmora::platform::posix {

// Where shm_open keeps the object "/name" (glibc, on Linux): the object is this folder's
// entry "name".
inline constexpr const char* sectionFolder = "/dev/shm";

// What the window takes for a sender's section, in /dev/shm, which every user shares: a
// regular object of this user's that no one else may write (mapSection reads no other, and
// the sweep judges no other).
inline bool isSenderSection(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Set on a section once its maker holds its lock (section_lifetime.h): owner read only. The
// maker writes through the descriptor it opened read-write, which the mode does not touch.
inline constexpr mode_t sealedSectionMode = S_IRUSR;

// Blocks the signals that removeSectionsOnSignals handles while it lives, so that a section
// is created and remembered, or removed and forgotten, as one step.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Remembers the shared-memory object `native` ("/name") for the signal handlers. When every
// slot is taken it is not remembered, and left to the window's sweep. Call with the signals
// held.
void rememberMadeSection(const std::string& native);

// Forgets `native`, once it is removed. Call with the signals held.
void forgetMadeSection(const std::string& native);

}  // namespace velmora::platform::posix
