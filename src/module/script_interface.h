// The script side of the bridge: the functions the script calls and the deliveries that
// call it back. Everything here runs on the runtime thread of the environment that owns
// the module.
#pragma once

#include <node_api.h>

#include "bridge/bridge_state.h"
#include "platform/window_host.h"

namespace velmora {

// A script callback: the reference is used on the runtime thread only.
struct ScriptCallback {
  napi_ref function = nullptr;
  bool registered = false;
};

struct WakeChannels;

// The window this environment runs: its thread and the channels that wake the runtime for
// it. Runtime thread only.
struct RunningWindow {
  platform::WindowThread* thread = nullptr;
  WakeChannels* channels = nullptr;
};

// What the module holds of the owning environment. Runtime thread only.
struct ScriptState {
  ScriptCallback newTaskCallback;
  ScriptCallback commandLineCallback;
  ScriptCallback rightClickCallback;
  // The script function that appends task objects to an array, compiled at the first long
  // delivery.
  napi_ref taskBuilder = nullptr;
  // An array of the seven key names of a task object, made at the first delivery of tasks:
  // names made afresh for each delivery would be looked up in the engine's string table
  // every time. (A reference holds an object only, on older runtimes.)
  napi_ref taskKeyNames = nullptr;
  // The running window; both null when none runs.
  RunningWindow window;

  static ScriptState& instance();
};

// The five exported functions.
napi_value initNodeBKWindow(napi_env env, napi_callback_info info);
napi_value uninitNodeBKWindow(napi_env env, napi_callback_info info);
napi_value setNewTaskCallback(napi_env env, napi_callback_info info);
napi_value setRightClickCallback(napi_env env, napi_callback_info info);
napi_value setCommandLineCallback(napi_env env, napi_callback_info info);

// Releases the callbacks, stops the window and frees what waits while the engine still
// exists; runs from the runtime's cleanup hook.
void teardownBridge(napi_env env, BridgeState& state, ScriptState& script);

// The deliveries, run when their channel wakes: each passes on everything that waits.
// False when the engine or the process had no memory to pass all of it on: what was left
// waits again, in front, for a later delivery.
bool deliverNewTasks(napi_env env, BridgeState& state, ScriptState& script);
bool deliverCommandLine(napi_env env, BridgeState& state, ScriptState& script);
void deliverRightClick(napi_env env, BridgeState& state, ScriptState& script);

// The wake-up channels of one start of the window: one thread-safe function each, with a
// pending flag so that signals that arrive before the delivery runs merge into one run.
// Null when the runtime refused them.
WakeChannels* openWakeChannels(napi_env env, BridgeState& state, ScriptState& script);
WakeUp& wakeUpOf(WakeChannels& channels);
// Runtime thread. Wakes a channel's delivery at once, for data that waited for a callback.
void wakeFromRuntime(WakeChannels& channels, Channel channel);
// After this no signal may be sent; the channels free themselves once the runtime has
// finished with them.
void closeWakeChannels(WakeChannels* channels);

}  // namespace velmora
