#include "bridge/bridge_state.h"

#include <new>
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

namespace {

// The tasks of a run share one record, and so its received bytes: they count once.
std::size_t receivedBytesOf(const HandOffTasks& tasks) {
  std::size_t bytes = 0;
  for (const HandOffTasks::Run& run : tasks.runs()) {
    if (run.record.recvData) bytes += run.record.recvData->size();
  }
  return bytes;
}

bool overTaskBounds(const std::lock_guard<std::mutex>&, const BridgeState& state) {
  return state.waitingTasks > maxWaitingTasks ||
         state.waitingReceivedBytes > maxWaitingReceivedBytes;
}

bool overCommandLineBounds(const std::lock_guard<std::mutex>&, const BridgeState& state) {
  return state.waitingCommandLines.size() > maxWaitingCommandLines ||
         state.waitingCommandLineUnits > maxWaitingCommandLineUnits;
}

}  // namespace

void handOverTasks(BridgeState& state, HandOffTasks tasks) noexcept {
  if (tasks.empty()) return;
  // What the bounds release is destroyed after the lock is let go: closing a connection or
  // freeing received data must not hold the runtime thread up.
  std::deque<HandOffTasks> released;
  try {
    const std::size_t receivedBytes = receivedBytesOf(tasks);
    std::lock_guard<std::mutex> guard(state.lock);
    state.waitingTasks += tasks.size();
    state.waitingReceivedBytes += receivedBytes;
    state.waitingHandOffs.push_back(std::move(tasks));
    while (state.waitingHandOffs.size() > 1 && overTaskBounds(guard, state)) {
      HandOffTasks& oldest = state.waitingHandOffs.front();
      state.waitingTasks -= oldest.size();
      state.waitingReceivedBytes -= receivedBytesOf(oldest);
      released.push_back(std::move(oldest));
      state.waitingHandOffs.pop_front();
      ++state.releasedHandOffs;
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  signalChannel(state, Channel::newTask);
}

void handOverCommandLine(BridgeState& state, std::optional<std::u16string> commandLine) noexcept {
  try {
    std::lock_guard<std::mutex> guard(state.lock);
    if (commandLine) state.lastCommandLine = std::move(*commandLine);
    state.waitingCommandLines.push_back(state.lastCommandLine);
    state.waitingCommandLineUnits += state.lastCommandLine.size();
    while (state.waitingCommandLines.size() > 1 && overCommandLineBounds(guard, state)) {
      state.waitingCommandLineUnits -= state.waitingCommandLines.front().size();
      state.waitingCommandLines.pop_front();
      ++state.releasedCommandLines;
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  signalChannel(state, Channel::commandLine);
}

void handOverRightClick(BridgeState& state, std::int32_t wParam, std::int32_t lParam) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.rightClickWParam = wParam;
    state.rightClickLParam = lParam;
    state.rightClickWaiting = true;
  }
  signalChannel(state, Channel::rightClick);
}

std::deque<HandOffTasks> takeWaitingHandOffs(BridgeState& state) {
  std::deque<HandOffTasks> taken;
  std::lock_guard<std::mutex> guard(state.lock);
  taken.swap(state.waitingHandOffs);
  state.waitingTasks = 0;
  state.waitingReceivedBytes = 0;
  return taken;
}

std::deque<std::u16string> takeWaitingCommandLines(BridgeState& state) {
  std::deque<std::u16string> taken;
  std::lock_guard<std::mutex> guard(state.lock);
  taken.swap(state.waitingCommandLines);
  state.waitingCommandLineUnits = 0;
  return taken;
}

std::optional<std::pair<std::int32_t, std::int32_t>> takeWaitingRightClick(BridgeState& state) {
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.rightClickWaiting) return std::nullopt;
  state.rightClickWaiting = false;
  return std::make_pair(state.rightClickWParam, state.rightClickLParam);
}

bool anyWaiting(BridgeState& state, Channel channel) {
  std::lock_guard<std::mutex> guard(state.lock);
  switch (channel) {
    case Channel::newTask:
      return !state.waitingHandOffs.empty();
    case Channel::commandLine:
      return !state.waitingCommandLines.empty();
    case Channel::rightClick:
      return state.rightClickWaiting;
  }
  return false;
}

void releaseWaiting(BridgeState& state) {
  std::deque<HandOffTasks> handOffs = takeWaitingHandOffs(state);
  std::deque<std::u16string> commandLines = takeWaitingCommandLines(state);
  std::u16string last;
  std::lock_guard<std::mutex> guard(state.lock);
  state.lastCommandLine.swap(last);
  state.rightClickWaiting = false;
}

}  // namespace velmora
