// Removing this process's sections on the signals that end it. The handler only reads the
// slots and calls shm_unlink, which is async-signal-safe; the names are written beforehand,
// with these signals blocked, so it never sees half a name.
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>

#include "platform/posix/made_sections.h"
#include "platform/section_lifetime.h"

namespace velmora::platform {

namespace posix {

namespace {

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A sender holds one or two sections at a time; a few slots spare. A slot is free, being
// written (claimed by one thread), or live.
enum : int { freeSlot, writtenSlot, liveSlot };
struct MadeSection {
  std::atomic<int> state{freeSlot};
  char name[NAME_MAX + 2] = {};
};
MadeSection madeSections[8];

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : handledSignals) sigaddset(&set, signal);
  return set;
}

void removeMadeSections(int signal) {
  for (MadeSection& section : madeSections) {
    if (section.state.load() == liveSlot) shm_unlink(section.name);
  }
  // SA_RESETHAND restored the default action: raised again, the signal ends the process
  // once this handler returns, with the status a parent expects of it.
  raise(signal);
}

}  // namespace

TerminationSignalsHeld::TerminationSignalsHeld() {
  const sigset_t set = handledSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void rememberMadeSection(const std::string& native) {
  if (native.size() >= sizeof(MadeSection::name)) return;
  for (MadeSection& section : madeSections) {
    int expected = freeSlot;
    if (!section.state.compare_exchange_strong(expected, writtenSlot)) continue;
    std::memcpy(section.name, native.c_str(), native.size() + 1);
    section.state.store(liveSlot);
    return;
  }
}

void forgetMadeSection(const std::string& native) {
  for (MadeSection& section : madeSections) {
    if (section.state.load() == liveSlot && native == section.name) {
      section.state.store(freeSlot);
      return;
    }
  }
}

}  // namespace posix

void removeSectionsOnSignals() {
  struct sigaction action {};
  action.sa_handler = posix::removeMadeSections;
  action.sa_flags = SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (const int signal : posix::handledSignals) {
    struct sigaction previous {};
    // A signal the caller's parent chose to ignore (nohup's SIGHUP, say) stays ignored.
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace velmora::platform
