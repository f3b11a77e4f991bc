// The background window's procedure and the dispatch of WM_COPYDATA by kind. They take the
// message as plain values, so they run the same behind any window system, and in tests.
// This is the one place that hands what the readers return to the bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/bridge_state.h"
#include "platform/window_host.h"

namespace velmora {

// Window thread. Handles one message and gives the sender's answer: for a hand-off
// (WM_COPYDATA, the shared task list) whether it was taken (handOffTaken) or refused; none
// for every other message, which gets the window system's default answer.
std::optional<std::intptr_t> backgroundWindowProc(BridgeState& state,
                                                  const platform::WindowMessage& message) noexcept;

// Window thread. Hands a WM_COPYDATA to the reader of its kind; whether it was taken. A kind
// that nothing reads is refused.
bool dispatchCopyData(BridgeState& state, std::uint32_t kind, const platform::CopyData& data);

// Window thread, its idle step, once the senders of the messages before it have their
// answers: flushes the bridge's signals, then removes the sections named by the
// shared-task-data hand-offs since the last step whose makers are gone
// (section_lifetime.h).
void windowIdleStep(BridgeState& state) noexcept;

// The UTF-16 text of a data block: up to its first NUL unit and never beyond its size.
std::u16string copyDataText(const platform::CopyData& data);

}  // namespace velmora
