// Starting and stopping the window thread that runs the background window for the bridge.
#pragma once

#include <string>

#include "bridge/bridge_state.h"

namespace velmora {

// Runtime thread. Starts the window thread unless one runs already or another window of
// this class and title exists; state.wakeUp must be set before. Whether a thread was started.
// When none was for a reason other than a running thread or an existing window, `failure`
// (if given) says why.
bool startWindowThread(BridgeState& state, std::string* failure = nullptr);

// Runtime thread. Stops the window thread, if one runs, and waits for it to end; nothing
// signals state.wakeUp afterwards, and it is cleared.
void stopWindowThread(BridgeState& state);

}  // namespace velmora
