// Shared sections that outlive their maker. On POSIX a shared-memory object stays until it
// is removed by name (on Linux until reboot), so a sender killed mid-hand-off would leave
// its section behind. A maker (createSection) therefore makes its section unnamed, takes an
// exclusive flock on it, marks it sealed (mode 0400) and fills it before it gives it its
// name, and holds the lock until after removing the name: a sealed section whose lock anyone
// can take has lost its maker. The window, when it starts and when a hand-off names a section, removes such
// sections; senders remove their own on the signals that end them. Windows needs none of
// this: a section there goes with its last handle, so these do nothing.
#pragma once

#include <chrono>
#include <string_view>

namespace velmora::platform {

// Whether a section's name is one of the names the caller's senders make. The platform
// knows no protocol: the window passes the test in.
using SectionNameTest = bool (*)(std::u16string_view name);

// How long a section of this user that no one holds locked and that is not sealed is kept:
// one that a maker has only just created and not yet locked (a few system calls, where the
// system cannot make it unnamed first), or one
// that a sender which does not lock it still uses. Past that, its maker is taken as gone.
inline constexpr std::chrono::seconds unsealedSectionGrace{30};

// Removes every section that `isSectionName` accepts, is this user's and could be read by
// the window (a regular object no one else may write), and whose maker is gone: no process
// holds it locked, and it is sealed or older than `unsealedKept`. Anything else (another
// user's object, a link, a FIFO, a locked section) is left alone. Silent; never throws.
void removeAbandonedSections(SectionNameTest isSectionName,
                             std::chrono::seconds unsealedKept = unsealedSectionGrace);

// The same judgement for one section, named by a hand-off.
void removeAbandonedSection(std::u16string_view name,
                            std::chrono::seconds unsealedKept = unsealedSectionGrace);

// For senders: installs handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE (those not
// ignored) that remove the sections this process made and has not removed, then end the
// process by the same signal. SIGKILL cannot be caught; the window's sweep covers it.
void removeSectionsOnSignals();

}  // namespace velmora::platform
