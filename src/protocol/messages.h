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
