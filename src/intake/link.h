// A single link handed over on its own (WM_COPYDATA kind 1).
#pragma once

#include <string>

#include "module/bridge_state.h"

namespace velmora {

// Window thread. Makes the link the one task of the latest hand-off, labelled by its scheme,
// and wakes the new-task delivery. An empty link changes nothing.
void handleLink(BridgeState& state, std::u16string link);

}  // namespace velmora
