#include "window/window_thread.h"

#include "window/background_window.h"
#include "protocol/window_identity.h"

namespace velmora {

namespace {

void windowProcedure(void* context, const platform::WindowMessage& message) {
  backgroundWindowProc(*static_cast<BridgeState*>(context), message);
}

void windowIdle(void* context) { flushSignals(*static_cast<BridgeState*>(context)); }

}  // namespace

bool startWindowThread(BridgeState& state, std::string* failure) {
  // One window thread at a time, even when called again before the window exists.
  if (state.windowThread != nullptr) return false;
  if (platform::findWindow(windowClassName, windowTitle)) return false;
  platform::WindowHandle created = 0;
  platform::WindowThread* thread = platform::startWindowThread(
      windowClassName, windowTitle, windowProcedure, &state, &created, windowIdle, failure);
  // Null: another process made the window meanwhile, or it could not be made.
  if (thread == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.window = created;
  }
  state.windowThread = thread;
  return true;
}

void stopWindowThread(BridgeState& state) {
  if (state.windowThread == nullptr) return;
  platform::stopWindowThread(state.windowThread);
  state.windowThread = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.window = 0;
  }
  // The window thread has ended, so nothing signals any more.
  state.wakeUp = nullptr;
}

}  // namespace velmora
