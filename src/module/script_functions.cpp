#include "module/script_interface.h"
#include "window/background_window.h"
#include "window/window_identity.h"

namespace velmora {

namespace {

// The channels of the running window, if any. Runtime thread only.
WakeChannels* runningChannels = nullptr;

void windowProcedure(void* context, const platform::WindowMessage& message) {
  backgroundWindowProc(*static_cast<BridgeState*>(context), message);
}

void windowIdle(void* context) { flushSignals(*static_cast<BridgeState*>(context)); }

void stopBackgroundWindow(BridgeState& state) {
  if (state.windowThread == nullptr) return;
  platform::stopWindowThread(state.windowThread);
  state.windowThread = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.window = 0;
  }
  // The window thread has ended, so nothing signals any more.
  state.wakeUp = nullptr;
  closeWakeChannels(runningChannels);
  runningChannels = nullptr;
}

// Runs before the runtime closes the channels on its way out (cleanup hooks run in the
// reverse order of their adding, and this one is added after the channels are made).
void stopWindowAtExit(void* arg) { stopBackgroundWindow(*static_cast<BridgeState*>(arg)); }

void startBackgroundWindow(napi_env env, BridgeState& state) {
  // One window thread at a time, even when called again before the window exists.
  if (state.windowThread != nullptr) return;
  if (platform::findWindow(windowClassName, windowTitle)) return;
  WakeChannels* channels = openWakeChannels(env, state);
  if (channels == nullptr) return;
  state.wakeUp = &wakeUpOf(*channels);
  platform::WindowHandle created = 0;
  platform::WindowThread* thread = platform::startWindowThread(
      windowClassName, windowTitle, windowProcedure, &state, &created, windowIdle);
  if (thread == nullptr) {
    // Another process made the window meanwhile, or it could not be made.
    state.wakeUp = nullptr;
    closeWakeChannels(channels);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.window = created;
  }
  state.windowThread = thread;
  runningChannels = channels;
  napi_add_env_cleanup_hook(env, stopWindowAtExit, &state);
}

void setCallback(napi_env env, napi_callback_info info, ScriptCallback BridgeState::*slot) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 1) return;
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, argv[0], &type) != napi_ok || type != napi_function) return;
  napi_ref reference = nullptr;
  if (napi_create_reference(env, argv[0], 1, &reference) != napi_ok) return;
  ScriptCallback& callback = BridgeState::instance().*slot;
  if (callback.function) napi_delete_reference(env, callback.function);
  callback.function = reference;
  callback.registered = true;
}

void releaseCallback(napi_env env, ScriptCallback& callback) {
  if (callback.function) napi_delete_reference(env, callback.function);
  callback.function = nullptr;
}

}  // namespace

napi_value initNodeBKWindow(napi_env env, napi_callback_info) {
  startBackgroundWindow(env, BridgeState::instance());
  return nullptr;
}

napi_value uninitNodeBKWindow(napi_env env, napi_callback_info) {
  BridgeState& state = BridgeState::instance();
  if (state.windowThread == nullptr) return nullptr;
  napi_remove_env_cleanup_hook(env, stopWindowAtExit, &state);
  stopBackgroundWindow(state);
  return nullptr;
}

napi_value setNewTaskCallback(napi_env env, napi_callback_info info) {
  setCallback(env, info, &BridgeState::newTaskCallback);
  return nullptr;
}

napi_value setRightClickCallback(napi_env env, napi_callback_info info) {
  setCallback(env, info, &BridgeState::rightClickCallback);
  return nullptr;
}

napi_value setCommandLineCallback(napi_env env, napi_callback_info info) {
  setCallback(env, info, &BridgeState::commandLineCallback);
  return nullptr;
}

void teardownBridge(napi_env env, BridgeState& state) {
  releaseCallback(env, state.newTaskCallback);
  releaseCallback(env, state.commandLineCallback);
  releaseCallback(env, state.rightClickCallback);
  if (state.taskBuilder) napi_delete_reference(env, state.taskBuilder);
  state.taskBuilder = nullptr;
  stopBackgroundWindow(state);
  publishTasks(state, {}, false);
  std::u16string commandLine;
  std::lock_guard<std::mutex> guard(state.lock);
  state.commandLine.swap(commandLine);
}

}  // namespace velmora
