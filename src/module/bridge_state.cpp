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

void flushSignals(BridgeState& state) {
  if (state.wakeUp) state.wakeUp->flush();
}

std::shared_ptr<const TaskQueue> queuedTasks(BridgeState& state) {
  std::lock_guard<std::mutex> guard(state.lock);
  return state.taskQueue;
}

namespace {

std::uint64_t& storedFor(BridgeState& state, Channel channel) {
  return state.stored[static_cast<int>(channel)];
}

// Whether the channel's data is new to the script; if so it counts as delivered from now.
bool takeIfUndelivered(const std::lock_guard<std::mutex>&, BridgeState& state, Channel channel) {
  const int index = static_cast<int>(channel);
  if (state.delivered[index] == state.stored[index]) return false;
  state.delivered[index] = state.stored[index];
  return true;
}

}  // namespace

std::shared_ptr<const TaskQueue> takeUndeliveredTasks(BridgeState& state) {
  std::lock_guard<std::mutex> guard(state.lock);
  if (!takeIfUndelivered(guard, state, Channel::newTask)) return nullptr;
  return state.taskQueue;
}

std::optional<std::u16string> takeUndeliveredCommandLine(BridgeState& state) {
  std::lock_guard<std::mutex> guard(state.lock);
  if (!takeIfUndelivered(guard, state, Channel::commandLine)) return std::nullopt;
  return state.commandLine;
}

std::optional<std::pair<std::int32_t, std::int32_t>> takeUndeliveredRightClick(BridgeState& state) {
  std::lock_guard<std::mutex> guard(state.lock);
  if (!takeIfUndelivered(guard, state, Channel::rightClick)) return std::nullopt;
  return std::make_pair(state.rightClickWParam, state.rightClickLParam);
}

void storeCommandLine(BridgeState& state, std::optional<std::u16string> commandLine) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (commandLine) state.commandLine.swap(*commandLine);
    ++storedFor(state, Channel::commandLine);
  }
  signalChannel(state, Channel::commandLine);
}

void storeRightClick(BridgeState& state, std::int32_t wParam, std::int32_t lParam) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.rightClickWParam = wParam;
    state.rightClickLParam = lParam;
    ++storedFor(state, Channel::rightClick);
  }
  signalChannel(state, Channel::rightClick);
}

void publishTasks(BridgeState& state, TaskQueue tasks, bool wake) {
  const bool any = !tasks.empty();
  auto published = std::make_shared<const TaskQueue>(std::move(tasks));
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.taskQueue.swap(published);
    ++storedFor(state, Channel::newTask);
  }
  // `published` now holds the previous hand-off; it is released here, outside the lock.
  published.reset();
  if (wake && any) signalChannel(state, Channel::newTask);
}

}  // namespace velmora
