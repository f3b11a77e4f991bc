// The messages the background window understands, besides platform::copyDataMessage.
#pragma once

#include <cstdint>

#include "platform/window_host.h"

namespace velmora {

inline constexpr std::uint32_t sharedTaskDataMessage = 0x2418;
inline constexpr std::uint32_t rightClickMessage = 0x8C88;

// sharedTaskDataMessage carries this in wParam; any other value is ignored.
inline constexpr std::uint32_t sharedTaskDataTag = 6;

// The kind of a WM_COPYDATA message, carried in wParam.
enum class CopyDataKind : std::uint32_t {
  link = 1,
  textTask = 2,
  taskListFile = 4,
  taskListRegistry = 5,
  commandLine = 8,
};

// The most a WM_COPYDATA of a kind may carry, far above any real one; the window refuses a
// larger block unread. A link: the longest url Chromium accepts (2,097,152 units), twice
// Firefox's; a text task's carrier is held to the same (its decoder reads at most 40,962
// units of it; the rest is ignored, which senders of long messages rely on). A command line: the
// longest Windows command line (32,767 units) and its NUL; a list file's path: the longest
// Windows path and its NUL. The registry's announcement needs no data: a little is ignored.
inline constexpr std::uint32_t maxLinkUnits = 2'097'152;
inline constexpr std::uint32_t maxCommandLineUnits = 32'768;
inline constexpr std::uint32_t maxPathUnits = 32'768;
inline constexpr std::uint32_t maxIgnoredDataBytes = 65'536;

// In bytes; 0 for a kind that nothing reads.
constexpr std::uint32_t maxCopyDataBytes(std::uint32_t kind) {
  switch (static_cast<CopyDataKind>(kind)) {
    case CopyDataKind::link:
    case CopyDataKind::textTask:
      return maxLinkUnits * 2;
    case CopyDataKind::taskListFile:
      return maxPathUnits * 2;
    case CopyDataKind::taskListRegistry:
      return maxIgnoredDataBytes;
    case CopyDataKind::commandLine:
      return maxCommandLineUnits * 2;
  }
  return 0;
}

// What the window answers a hand-off (WM_COPYDATA of any kind, sharedTaskDataMessage with
// its tag): TRUE once it has taken it, FALSE when it refused it (the script is not taking
// deliveries and what waits for it is at its bound, the hand-off is larger than its kind
// allows, or a kind that nothing reads). WM_COPYDATA's own convention; other messages get
// the default answer, 0.
inline constexpr std::intptr_t handOffTaken = 1;
inline constexpr std::intptr_t handOffRefusedAnswer = 0;

// Whether the window's answer to a message says that it refused the hand-off.
inline bool handOffRefused(const platform::WindowMessage& message, std::intptr_t answer) {
  const bool handOff = message.message == platform::copyDataMessage ||
                       (message.message == sharedTaskDataMessage &&
                        message.wParam == sharedTaskDataTag);
  return handOff && answer != handOffTaken;
}

}  // namespace velmora
