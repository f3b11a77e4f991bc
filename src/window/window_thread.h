// Starting and stopping the window thread that runs the background window for the bridge.
#pragma once

#include <string>

#include "bridge/bridge_state.h"
#include "platform/window_host.h"

namespace velmora {

// Runtime thread. Starts the window thread, which wakes the runtime through `wakeUp`,
// unless another window of this class and title exists. Null when no thread was started;
// when none was for a reason other than an existing window, `failure` (if given) says why.
platform::WindowThread* startWindowThread(BridgeState& state, WakeUp& wakeUp,
                                          std::string* failure = nullptr);

// Runtime thread. Stops the window thread and waits for it to end; nothing wakes the runtime
// through the bridge afterwards.
void stopWindowThread(BridgeState& state, platform::WindowThread* thread);

}  // namespace velmora
