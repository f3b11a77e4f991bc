#include "module/bridge_state.h"

#include <utility>

namespace velmora {

BridgeState& BridgeState::instance() {
  // Never destroyed: the window thread may still hold it while the process exits, and the
  // runtime's cleanup hook has released everything that needs releasing by then.
  static BridgeState* const state = new BridgeState;
  return *state;
}

void signalChannel(BridgeState& state, Channel channel) {
  if (state.wakeUp) state.wakeUp->signal(channel);
}

std::shared_ptr<const TaskQueue> queuedTasks(BridgeState& state) {
  std::lock_guard<std::mutex> guard(state.lock);
  return state.taskQueue;
}

void publishTasks(BridgeState& state, TaskQueue tasks, bool wake) {
  const bool any = !tasks.empty();
  auto published = std::make_shared<const TaskQueue>(std::move(tasks));
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.taskQueue.swap(published);
  }
  // `published` now holds the previous hand-off; it is released here, outside the lock.
  published.reset();
  if (wake && any) signalChannel(state, Channel::newTask);
}

}  // namespace velmora
