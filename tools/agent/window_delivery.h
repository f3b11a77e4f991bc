// Hands a planned message to the background window and says what became of it.
#pragma once

#include <chrono>
#include <optional>

#include "tools/agent/hand_off.h"
#include "tools/agent/request.h"

namespace velmora::agent {

// How long the window has to handle a message.
inline constexpr std::chrono::milliseconds windowTimeout{std::chrono::seconds(10)};

// None when the window took the hand-off; otherwise no-window, not-responding or refused.
std::optional<Problem> deliverHandOff(const HandOff& handOff,
                                      std::chrono::milliseconds timeout = windowTimeout);

enum class WindowState { running, absent, notResponding };

// Whether a window answers a message that changes nothing (WM_NULL).
WindowState probeWindow(std::chrono::milliseconds timeout = windowTimeout);

}  // namespace velmora::agent
