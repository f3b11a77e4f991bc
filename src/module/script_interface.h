// The script side of the bridge: the functions the script calls and the deliveries that
// call it back. Everything here runs on the runtime thread.
#pragma once

#include <node_api.h>

#include "module/bridge_state.h"

namespace velmora {

// The five exported functions.
napi_value initNodeBKWindow(napi_env env, napi_callback_info info);
napi_value uninitNodeBKWindow(napi_env env, napi_callback_info info);
napi_value setNewTaskCallback(napi_env env, napi_callback_info info);
napi_value setRightClickCallback(napi_env env, napi_callback_info info);
napi_value setCommandLineCallback(napi_env env, napi_callback_info info);

// Releases the callbacks, stops the window and frees the queue while the engine still
// exists; runs from the runtime's cleanup hook.
void teardownBridge(napi_env env, BridgeState& state);

// The deliveries, run when their channel wakes.
void deliverNewTasks(napi_env env, BridgeState& state);
void deliverCommandLine(napi_env env, BridgeState& state);
void deliverRightClick(napi_env env, BridgeState& state);

// The wake-up channels of one start of the window: one thread-safe function each, with a
// pending flag so that signals that arrive before the delivery runs merge into one run.
struct WakeChannels;

// Null when the runtime refused them.
WakeChannels* openWakeChannels(napi_env env, BridgeState& state);
WakeUp& wakeUpOf(WakeChannels& channels);
// After this no signal may be sent; the channels free themselves once the runtime has
// finished with them.
void closeWakeChannels(WakeChannels* channels);

}  // namespace velmora
