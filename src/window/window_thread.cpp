#include "window/window_thread.h"

#include "platform/section_lifetime.h"
#include "protocol/messages.h"
#include "protocol/task_list_format.h"
#include "protocol/window_identity.h"
#include "window/background_window.h"

namespace velmora {

namespace {

std::optional<std::intptr_t> windowProcedure(void* context,
                                             const platform::WindowMessage& message) {
  return backgroundWindowProc(*static_cast<BridgeState*>(context), message);
}

void windowIdle(void* context) { windowIdleStep(*static_cast<BridgeState*>(context)); }

}  // namespace

platform::WindowThread* startWindowThread(BridgeState& state, WakeUp& wakeUp,
                                          std::string* failure) {
  if (platform::findWindow(windowClassName, windowTitle)) return nullptr;
  // No window on this desktop: sections that senders killed mid-hand-off left behind go
  // now (section_lifetime.h), before the window answers anyone.
  platform::removeAbandonedSections(isSharedTaskDataName);
  platform::WindowHooks hooks;
  hooks.procedure = windowProcedure;
  hooks.idle = windowIdle;
  hooks.copyDataLimit = maxCopyDataBytes;
  hooks.context = &state;
  hooks.senderMessages = {sharedTaskDataMessage, rightClickMessage};
  // Set before the thread starts and cleared only after it has ended: the window thread
  // reads it without the lock.
  state.wakeUp = &wakeUp;
  platform::WindowHandle created = 0;
  platform::WindowThread* thread =
      platform::startWindowThread(windowClassName, windowTitle, hooks, &created, failure);
  // Null: another process made the window meanwhile, or it could not be made.
  if (thread == nullptr) state.wakeUp = nullptr;
  return thread;
}

void stopWindowThread(BridgeState& state, platform::WindowThread* thread) {
  // A hand-off that waits for room gives up, so the window thread can leave its loop.
  setClosing(state, true);
  platform::stopWindowThread(thread);
  setClosing(state, false);
  state.wakeUp = nullptr;
  // Signals of the last messages that the thread did not flush go nowhere.
  for (bool& signalled : state.signalled) signalled = false;
}

}  // namespace velmora
