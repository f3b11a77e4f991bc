#include "bridge/bridge_state.h"

#include <new>
#include <utility>

#include "platform/memory_headroom.h"

namespace velmora {

WaitingBounds waitingBoundsFor(std::optional<std::uint64_t> headroom) {
  WaitingBounds bounds;
  if (!headroom) return bounds;
  const std::uint64_t share = *headroom / 4;
  if (share >= bounds.bytes) return bounds;
  bounds.bytes = static_cast<std::size_t>(share);
  bounds.tasks = static_cast<std::size_t>(
      static_cast<std::uint64_t>(maxWaitingTasks) * share / maxWaitingBytes);
  return bounds;
}

BridgeState& BridgeState::instance() {
  // Never destroyed: the window thread may still hold it while the process exits, and the
  // runtime's cleanup hook has released everything that needs releasing by then.
  static BridgeState* const state = [] {
    auto* made = new BridgeState;
    made->bounds = waitingBoundsFor(platform::memoryHeadroom());
    return made;
  }();
  return *state;
}

void flushSignals(BridgeState& state) {
  for (int i = 0; i < channelCount; ++i) {
    if (!state.signalled[i]) continue;
    state.signalled[i] = false;
    if (state.wakeUp) state.wakeUp->wake(static_cast<Channel>(i));
  }
}

namespace {

void signal(BridgeState& state, Channel channel) {
  state.signalled[static_cast<int>(channel)] = true;
}

// What a command line holds while it waits.
std::size_t heldBytes(const std::u16string& commandLine) {
  return sizeof(std::u16string) + commandLine.capacity() * sizeof(char16_t);
}

// Whether a newcomer of this many tasks, command lines and bytes fits beside what waits and
// what is being delivered. Beside nothing, any newcomer fits.
bool fits(const std::unique_lock<std::mutex>&, const BridgeState& state, std::size_t tasks,
          std::size_t lines, std::size_t bytes) {
  const std::size_t heldLines = state.waitingCommandLines.size() + state.deliveringCommandLines;
  const std::size_t heldTasks = state.waitingTasks + state.deliveringTasks;
  if (heldLines == 0 && heldTasks == 0) return true;
  const std::size_t heldBytes = state.waitingHandOffBytes + state.waitingCommandLineBytes +
                                state.deliveringHandOffBytes + state.deliveringCommandLineBytes;
  return heldTasks + tasks <= state.bounds.tasks &&
         heldLines + lines <= maxWaitingCommandLines && heldBytes + bytes <= state.bounds.bytes;
}

// Window thread, with the lock held. Wakes the script for what waits, then waits until
// `ready` (state.roomWait at most). A wait that runs out marks the script stalled, and a
// stalled script is not waited for again until it takes.
template <typename Ready>
bool waitForScript(BridgeState& state, std::unique_lock<std::mutex>& guard, Ready ready) {
  guard.unlock();
  flushSignals(state);
  guard.lock();
  if (state.stalled) return false;
  if (state.roomMade.wait_for(guard, state.roomWait, ready)) return true;
  state.stalled = true;
  return false;
}

// Window thread. Holds the lock once what waits leaves room for this many tasks, command
// lines and bytes, or leaves it unheld when no room came within state.roomWait or a stop
// began.
bool waitForRoom(BridgeState& state, std::unique_lock<std::mutex>& guard, std::size_t tasks,
                 std::size_t lines, std::size_t bytes) {
  if (fits(guard, state, tasks, lines, bytes)) return true;
  const bool room = waitForScript(state, guard, [&] {
    return state.closing || fits(guard, state, tasks, lines, bytes);
  });
  if (room && !state.closing) return true;
  ++state.refused;
  guard.unlock();
  return false;
}

}  // namespace

bool handOverTasks(BridgeState& state, HandOffTasks tasks) noexcept {
  if (tasks.empty()) return true;
  try {
    const std::size_t bytes = heldBytes(tasks);
    const std::size_t count = tasks.size();
    std::unique_lock<std::mutex> guard(state.lock);
    if (!waitForRoom(state, guard, count, 0, bytes)) return false;
    state.waitingHandOffs.push_back(std::move(tasks));
    state.waitingTasks += count;
    state.waitingHandOffBytes += bytes;
  } catch (const std::bad_alloc&) {
    return false;
  }
  signal(state, Channel::newTask);
  return true;
}

bool roomForHandOff(BridgeState& state, std::size_t bytes) noexcept {
  // The bounds keep to what the process could take when its window started; it may have
  // grown since. A container is read only if its size is a quarter of what it may take now
  // at most, beside nothing as beside what waits.
  const std::optional<std::uint64_t> headroom = platform::memoryHeadroom();
  std::unique_lock<std::mutex> guard(state.lock);
  if (headroom && bytes > *headroom / 4) {
    ++state.refused;
    return false;
  }
  const auto taken = [&] { return state.closing || state.waitingHandOffBytes < paceFromBytes; };
  if (bytes >= paceFromBytes && !taken()) waitForScript(state, guard, taken);
  return waitForRoom(state, guard, 1, 0, bytes);
}

bool handOverCommandLine(BridgeState& state, std::optional<std::u16string> commandLine) noexcept {
  try {
    // Made before the lock is taken: the copy of a repeated line, too.
    std::u16string line;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      if (!commandLine) line = state.lastCommandLine;
    }
    if (commandLine) line = std::move(*commandLine);
    const std::size_t bytes = heldBytes(line);
    std::unique_lock<std::mutex> guard(state.lock);
    if (!waitForRoom(state, guard, 0, 1, bytes)) return false;
    state.lastCommandLine = line;
    state.waitingCommandLines.push_back(std::move(line));
    state.waitingCommandLineBytes += bytes;
  } catch (const std::bad_alloc&) {
    return false;
  }
  signal(state, Channel::commandLine);
  return true;
}

void handOverRightClick(BridgeState& state, std::int32_t wParam, std::int32_t lParam) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.rightClickWParam = wParam;
    state.rightClickLParam = lParam;
    state.rightClickWaiting = true;
  }
  signal(state, Channel::rightClick);
}

std::deque<HandOffTasks> takeWaitingHandOffs(BridgeState& state) {
  std::deque<HandOffTasks> taken;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    taken.swap(state.waitingHandOffs);
    state.deliveringTasks += std::exchange(state.waitingTasks, 0);
    state.deliveringHandOffBytes += std::exchange(state.waitingHandOffBytes, 0);
    state.stalled = false;
  }
  // A large container may wait for what waited to be taken.
  state.roomMade.notify_all();
  return taken;
}

std::deque<std::u16string> takeWaitingCommandLines(BridgeState& state) {
  std::deque<std::u16string> taken;
  std::lock_guard<std::mutex> guard(state.lock);
  taken.swap(state.waitingCommandLines);
  state.deliveringCommandLines += taken.size();
  state.deliveringCommandLineBytes += std::exchange(state.waitingCommandLineBytes, 0);
  state.stalled = false;
  return taken;
}

void endDelivery(BridgeState& state, Channel channel) noexcept {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (channel == Channel::newTask) {
      state.deliveringTasks = 0;
      state.deliveringHandOffBytes = 0;
    } else if (channel == Channel::commandLine) {
      state.deliveringCommandLines = 0;
      state.deliveringCommandLineBytes = 0;
    }
  }
  state.roomMade.notify_all();
}

namespace {

// Puts `taken` in front of what waits; what came meanwhile goes behind. The put-back
// elements keep their blocks, and only the newcomers move.
template <typename Element>
void putInFront(std::deque<Element>& waiting, std::deque<Element>& taken) noexcept {
  taken.swap(waiting);
  try {
    for (Element& later : taken) waiting.push_back(std::move(later));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void putBackHandOffs(BridgeState& state, std::deque<HandOffTasks> handOffs) noexcept {
  if (handOffs.empty()) return;
  std::size_t tasks = 0;
  std::size_t bytes = 0;
  for (const HandOffTasks& handOff : handOffs) {
    tasks += handOff.size();
    bytes += heldBytes(handOff);
  }
  std::lock_guard<std::mutex> guard(state.lock);
  putInFront(state.waitingHandOffs, handOffs);
  state.waitingTasks += tasks;
  state.waitingHandOffBytes += bytes;
}

void putBackCommandLines(BridgeState& state, std::deque<std::u16string> commandLines) noexcept {
  if (commandLines.empty()) return;
  std::size_t bytes = 0;
  for (const std::u16string& line : commandLines) bytes += heldBytes(line);
  std::lock_guard<std::mutex> guard(state.lock);
  putInFront(state.waitingCommandLines, commandLines);
  state.waitingCommandLineBytes += bytes;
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

void setClosing(BridgeState& state, bool closing) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.closing = closing;
  }
  state.roomMade.notify_all();
}

void releaseWaiting(BridgeState& state) {
  // Freed outside the lock: closing connections must not hold the window thread up. A
  // delivery under way (the stop came from one of its callbacks) ends as it would have.
  std::deque<HandOffTasks> handOffs;
  std::deque<std::u16string> commandLines;
  std::u16string last;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    handOffs.swap(state.waitingHandOffs);
    commandLines.swap(state.waitingCommandLines);
    state.waitingTasks = 0;
    state.waitingHandOffBytes = 0;
    state.waitingCommandLineBytes = 0;
    state.stalled = false;
    state.lastCommandLine.swap(last);
    state.rightClickWaiting = false;
  }
  state.roomMade.notify_all();
}

}  // namespace velmora
