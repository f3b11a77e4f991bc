// The one record that the runtime thread and the window thread share: what the window has
// handed over and the script has not yet been given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tasks/task_record.h"

namespace velmora {

// The three wake-up channels from the window thread to the runtime thread.
enum class Channel { newTask, commandLine, rightClick };
inline constexpr int channelCount = 3;

// Wakes the runtime thread's delivery of a channel. Wakes that come before the delivery
// runs merge into one run, which therefore takes everything that waits.
struct WakeUp {
  virtual void wake(Channel channel) = 0;

 protected:
  ~WakeUp() = default;
};

// What may wait for a script that does not take it (one that is busy, stalled or has set no
// callback): every byte that a waiting hand-off or command line holds, and the tasks, which
// each become a script object at delivery. Enough for several lists at their limits (100,000
// tasks, a 64 MiB container) to wait whole. A 32-bit host (a 32-bit Electron app has 2 to 4
// GiB of address space, much of it the engine's and the browser's) gets a bound whose
// delivery, which makes script strings as large again, still fits beside them.
// Past a bound a new hand-off waits up to BridgeState::roomWait for the script to take what waits, and is
// then refused: nothing that was answered as taken is ever dropped.
inline constexpr bool wideAddresses = sizeof(void*) >= 8;
inline constexpr std::size_t maxWaitingTasks = wideAddresses ? 1'000'000 : 300'000;
inline constexpr std::size_t maxWaitingBytes =
    (wideAddresses ? std::size_t{512} : std::size_t{192}) << 20;
inline constexpr std::size_t maxWaitingCommandLines = 100'000;
inline constexpr std::chrono::milliseconds defaultRoomWait{1500};
// A container of at least this size that comes while hand-offs of as much wait for the
// script is read once the script has taken them (BridgeState::roomWait at most, and not for
// a stalled script): lists that come faster than the script takes them wait one behind the
// one it delivers, instead of each with its copy, and the script is kept as busy as before.
inline constexpr std::size_t paceFromBytes = std::size_t{16} << 20;

// The bounds on tasks and bytes that wait, in a process that may take `headroom` more bytes
// before its memory limit (platform::memoryHeadroom, when the process starts its window):
// what waits may hold a quarter of it, and as many tasks as that share allows of the full
// bounds. Held once in the records, then made again as script strings (twice its bytes as
// UTF-16) and an object per task at delivery, beside what the engine's heap grows by, what
// waits costs several times what it holds: a quarter leaves the rest to them, so that past
// it hand-offs are refused instead of the host running out of memory. (An idle Node host
// under `ulimit -v 1000000` has mapped about 800 MB of it already.)
struct WaitingBounds {
  std::size_t tasks = maxWaitingTasks;
  std::size_t bytes = maxWaitingBytes;
};
WaitingBounds waitingBoundsFor(std::optional<std::uint64_t> headroom);

struct BridgeState {
  // Guards every field up to `closing`.
  std::mutex lock;
  // Notified whenever what waits gets less, or a stop begins.
  std::condition_variable roomMade;
  // Hand-offs with at least one task, oldest first, and what they hold.
  std::deque<HandOffTasks> waitingHandOffs;
  std::size_t waitingTasks = 0;
  std::size_t waitingHandOffBytes = 0;
  // What the delivery under way took (a channel's delivery takes everything that waits),
  // until it ends: its records, and the script values made of them, are alive until then,
  // so they count against the bounds as what waits does.
  std::size_t deliveringTasks = 0;
  std::size_t deliveringHandOffBytes = 0;
  std::size_t deliveringCommandLines = 0;
  std::size_t deliveringCommandLineBytes = 0;
  // Command lines in the order received, what they hold, and the last one, which a message
  // without data repeats.
  std::deque<std::u16string> waitingCommandLines;
  std::size_t waitingCommandLineBytes = 0;
  std::u16string lastCommandLine;
  // A right click is a position, not data: only the latest pair waits.
  bool rightClickWaiting = false;
  std::int32_t rightClickWParam = 0;
  std::int32_t rightClickLParam = 0;
  // Hand-offs and command lines refused at the bounds, since the state was made.
  std::uint64_t refused = 0;
  // Set when a wait for room ended without any, cleared when a delivery takes what waits:
  // while the script takes nothing, a hand-off past a bound is refused without a wait, so
  // that one stalled script holds the window thread up once, not for every hand-off.
  bool stalled = false;
  // Set while the window thread is being stopped: a hand-off that waits for room gives up.
  bool closing = false;
  // How long a hand-off past a bound waits for room. Tests shorten it.
  std::chrono::milliseconds roomWait = defaultRoomWait;
  // The bounds on tasks and bytes; the process's one state takes its memory limit's.
  WaitingBounds bounds;

  // Window thread only: the channels signalled since the last flush.
  bool signalled[channelCount] = {};
  // Written by startWindowThread before the window thread starts and by stopWindowThread
  // after it has ended, so the window thread reads it without the lock.
  WakeUp* wakeUp = nullptr;

  // The process's one state, made on first use.
  static BridgeState& instance();
};

// Window thread. Wakes the deliveries of the channels signalled since the last flush. The
// window thread flushes once the senders of the messages behind the signals have their
// answers: waking the runtime costs time that every sender would otherwise wait for.
void flushSignals(BridgeState& state);

// Window thread. Adds a hand-off's tasks behind those that wait and signals the new-task
// channel; whether they were taken. A hand-off without tasks changes nothing and is taken.
// One that would pass a bound waits for room (state.roomWait at most) and is refused when none
// comes, as it is when there is no memory for it.
bool handOverTasks(BridgeState& state, HandOffTasks tasks) noexcept;

// Window thread. Adds a command line (none: the last one again) and signals its channel;
// whether it was taken, as for handOverTasks.
bool handOverCommandLine(BridgeState& state, std::optional<std::u16string> commandLine) noexcept;

// Window thread. Makes the pair the latest right click and signals its channel.
void handOverRightClick(BridgeState& state, std::int32_t wParam, std::int32_t lParam);

// Window thread. Whether a hand-off of `bytes` or more could be taken, waiting for room as
// handOverTasks does (and counted as refused when none came): asked with a container's size
// before it is read, so that a list that cannot be taken costs no memory to read. In a
// process of limited memory, also whether `bytes` is a quarter of what it may still take
// at most (platform::memoryHeadroom, now). A large container first waits for the script to
// take the large hand-offs that wait (paceFromBytes).
bool roomForHandOff(BridgeState& state, std::size_t bytes) noexcept;

// Runtime thread. Everything that waits on a channel, taken under the lock; a delivery
// passes each element on in turn, then ends with endDelivery. Until then what it took
// still counts against the bounds.
std::deque<HandOffTasks> takeWaitingHandOffs(BridgeState& state);
std::deque<std::u16string> takeWaitingCommandLines(BridgeState& state);
// Runtime thread. Ends the delivery of the channel (newTask or commandLine): what it took
// no longer counts against the bounds, except what it put back, which waits again.
void endDelivery(BridgeState& state, Channel channel) noexcept;
std::optional<std::pair<std::int32_t, std::int32_t>> takeWaitingRightClick(BridgeState& state);

// Runtime thread. Puts back what a delivery took but could not pass on (the engine or the
// process without memory for it), in front of what came meanwhile and in its order, so
// that the next delivery passes it on first. It counts against the bounds again. Only what
// came meanwhile needs memory to move; were there none for it, that is all that could be
// lost.
void putBackHandOffs(BridgeState& state, std::deque<HandOffTasks> handOffs) noexcept;
void putBackCommandLines(BridgeState& state, std::deque<std::u16string> commandLines) noexcept;

// Runtime thread. Whether anything waits on the channel.
bool anyWaiting(BridgeState& state, Channel channel);

// Runtime thread. Starts or ends a stop of the window thread: while one is under way, a
// hand-off that waits for room is refused at once.
void setClosing(BridgeState& state, bool closing);

// Runtime thread. Releases everything that waits and forgets the last command line.
void releaseWaiting(BridgeState& state);

}  // namespace velmora
