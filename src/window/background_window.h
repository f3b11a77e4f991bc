// The background window's procedure and the dispatch of WM_COPYDATA by kind. They take the
// message as plain values, so they run the same behind any window system, and in tests.
// This is the one place that hands what the readers return to the bridge.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/bridge_state.h"
#include "platform/window_host.h"

namespace velmora {

// Window thread. Handles one message. The sender learns nothing from the outcome: the
// window system answers with its default result for every message.
void backgroundWindowProc(BridgeState& state, const platform::WindowMessage& message);

// Window thread. Hands a WM_COPYDATA to the reader of its kind.
void dispatchCopyData(BridgeState& state, std::uint32_t kind, const platform::CopyData& data);

// The UTF-16 text of a data block: up to its first NUL unit and never beyond its size.
std::u16string copyDataText(const platform::CopyData& data);

}  // namespace velmora
