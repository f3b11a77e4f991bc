/*
 * Implements the script-facing entry points: starting and stopping the window thread, and
 * replacing the callbacks that the deliveries call. Both sides meet in ScriptState, where
 * script.window says whether a window runs and each ScriptCallback says whether its channel has a
 * listener. Callbacks may be set before or after the window starts, because both paths end in
 * wakeWhereDataWaits, which signals once window, callback and data are all present. The entry
 * points return null to the engine, which the script sees as undefined, whether or not they
 * succeeded.
 */
#include <string>

#include "module/pending_exception.h"
#include "module/script_interface.h"
#include "window/window_thread.h"

namespace velmora {

ScriptState& ScriptState::instance() {
  // Never destroyed, like the bridge's state; the cleanup hook empties it.
  static ScriptState* const script = new ScriptState;
  return *script;
}

namespace {

constexpr Channel allChannels[] = {Channel::newTask, Channel::commandLine, Channel::rightClick};

ScriptCallback& callbackOf(ScriptState& script, Channel channel) {
  // The last case breaks to the return below the switch, so every path returns a callback.
  switch (channel) {
    case Channel::newTask:
      return script.newTaskCallback;
    case Channel::commandLine:
      return script.commandLineCallback;
    case Channel::rightClick:
      break;
  }
  return script.rightClickCallback;
}

// Data that waited for a callback, or for a window thread, is delivered by the channel in a
// later turn of the event loop, never from within the call that made it deliverable.
void wakeWhereDataWaits(BridgeState& state, ScriptState& script, Channel channel) {
  // With no window or no callback the data simply stays stored; starting the window or setting the
  // callback comes through here again.
  if (script.window.channels == nullptr || !callbackOf(script, channel).registered) return;
  if (anyWaiting(state, channel)) wakeFromRuntime(*script.window.channels, channel);
}

// The thread is stopped before the channels close, since it may signal them until it ends.
// Resetting the record makes a second stop do nothing and lets a later start go ahead.
void stopBackgroundWindow(BridgeState& state, ScriptState& script) {
  if (script.window.thread == nullptr) return;
  stopWindowThread(state, script.window.thread);
  closeWakeChannels(script.window.channels);
  script.window = RunningWindow{};
}

// Runs before the runtime closes the channels on its way out (cleanup hooks run in the
// reverse order of their adding, and this one is added after the channels are made).
void stopWindowAtExit(void*) {
  stopBackgroundWindow(BridgeState::instance(), ScriptState::instance());
}

// The one word the module says: process.emitWarning(reason, "Warning", "VELMORA_NO_WINDOW"),
// when it cannot make its window. Whatever fails here, or whatever the call throws, the
// caller learns nothing of it.
void warnNoWindow(napi_env env, const std::string& reason) {
  const std::string text = "VelmoraNewTask made no background window: " + reason;
  napi_value global = nullptr, process = nullptr, emitWarning = nullptr;
  napi_value args[3] = {nullptr, nullptr, nullptr};
  napi_valuetype type = napi_undefined;
  // The chain stops at the first call that fails, so the warning is sent only with a real process
  // object, a callable emitWarning and all three strings made.
  if (napi_get_global(env, &global) == napi_ok &&
      napi_get_named_property(env, global, "process", &process) == napi_ok &&
      napi_typeof(env, process, &type) == napi_ok && type == napi_object &&
      napi_get_named_property(env, process, "emitWarning", &emitWarning) == napi_ok &&
      napi_typeof(env, emitWarning, &type) == napi_ok && type == napi_function &&
      napi_create_string_utf8(env, text.c_str(), text.size(), &args[0]) == napi_ok &&
      napi_create_string_utf8(env, "Warning", NAPI_AUTO_LENGTH, &args[1]) == napi_ok &&
      napi_create_string_utf8(env, "VELMORA_NO_WINDOW", NAPI_AUTO_LENGTH, &args[2]) == napi_ok) {
    napi_call_function(env, process, emitWarning, 3, args, nullptr);
  }
  clearPendingException(env);
}

void startBackgroundWindow(napi_env env, BridgeState& state, ScriptState& script) {
  if (script.window.thread != nullptr) return;
  WakeChannels* channels = openWakeChannels(env, state, script);
  if (channels == nullptr) {
    warnNoWindow(env, "cannot make the wake-up channels (Node-API thread-safe functions)");
    return;
  }
  std::string failure;
  platform::WindowThread* thread = startWindowThread(state, wakeUpOf(*channels), &failure);
  if (thread == nullptr) {
    closeWakeChannels(channels);
    // An empty reason means the start failed without anything to report, and no warning is given.
    if (!failure.empty()) warnNoWindow(env, failure);
    return;
  }
  script.window = RunningWindow{thread, channels};
  napi_add_env_cleanup_hook(env, stopWindowAtExit, nullptr);
  // Callbacks set before the start found no channels to signal, so each channel is checked now.
  for (Channel channel : allChannels) wakeWhereDataWaits(state, script, channel);
}

void setCallback(napi_env env, napi_callback_info info, Channel channel) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  // The engine overwrites argc with the number of arguments actually passed, so a call without any
  // ends here.
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 1) return;
  napi_valuetype type = napi_undefined;
  // Anything but a function, null included, leaves the current callback in place; this call cannot
  // unregister one.
  if (napi_typeof(env, argv[0], &type) != napi_ok || type != napi_function) return;
  napi_ref reference = nullptr;
  // The new reference is made before the old one is deleted, so a failure here keeps the previous
  // callback working.
  if (napi_create_reference(env, argv[0], 1, &reference) != napi_ok) return;
  ScriptState& script = ScriptState::instance();
  ScriptCallback& callback = callbackOf(script, channel);
  if (callback.function) napi_delete_reference(env, callback.function);
  callback.function = reference;
  callback.registered = true;
  wakeWhereDataWaits(BridgeState::instance(), script, channel);
}

void releaseCallback(napi_env env, ScriptCallback& callback) {
  if (callback.function) napi_delete_reference(env, callback.function);
  callback.function = nullptr;
  callback.registered = false;
}

}  // namespace

napi_value initNodeBKWindow(napi_env env, napi_callback_info) {
  startBackgroundWindow(env, BridgeState::instance(), ScriptState::instance());
  return nullptr;
}

napi_value uninitNodeBKWindow(napi_env env, napi_callback_info) {
  ScriptState& script = ScriptState::instance();
  if (script.window.thread == nullptr) return nullptr;
  // The hook is removed along with the window it was added for, so a later start can add it again
  // without a duplicate.
  napi_remove_env_cleanup_hook(env, stopWindowAtExit, nullptr);
  stopBackgroundWindow(BridgeState::instance(), script);
  return nullptr;
}

napi_value setNewTaskCallback(napi_env env, napi_callback_info info) {
  setCallback(env, info, Channel::newTask);
  return nullptr;
}

napi_value setRightClickCallback(napi_env env, napi_callback_info info) {
  setCallback(env, info, Channel::rightClick);
  return nullptr;
}

napi_value setCommandLineCallback(napi_env env, napi_callback_info info) {
  setCallback(env, info, Channel::commandLine);
  return nullptr;
}

// Each reference is nulled once deleted, so running this again deletes nothing twice. The window
// is often stopped already by its own later-added hook, and then the stop returns at once. Waiting
// data is released last, when the window thread can no longer store more.
void teardownBridge(napi_env env, BridgeState& state, ScriptState& script) {
  releaseCallback(env, script.newTaskCallback);
  releaseCallback(env, script.commandLineCallback);
  releaseCallback(env, script.rightClickCallback);
  if (script.taskBuilder) napi_delete_reference(env, script.taskBuilder);
  script.taskBuilder = nullptr;
  if (script.taskKeyNames) napi_delete_reference(env, script.taskKeyNames);
  script.taskKeyNames = nullptr;
  stopBackgroundWindow(state, script);
  releaseWaiting(state);
}

}  // namespace velmora
