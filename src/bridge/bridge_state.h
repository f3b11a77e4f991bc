// The one record that the runtime thread and the window thread share: what the window has
// handed over and the script has not yet been given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/window_host.h"
#include "tasks/task_record.h"

namespace velmora {

// The three wake-up channels from the window thread to the runtime thread.
enum class Channel { newTask, commandLine, rightClick };

// Wakes the runtime thread. Signals that arrive before a delivery runs merge into one run,
// which therefore takes everything that waits.
// A wake-up may hold its signals back until flush(), which the window thread calls once
// the senders of the messages behind them have their answers.
struct WakeUp {
  virtual void signal(Channel channel) = 0;
  virtual void flush() {}

 protected:
  ~WakeUp() = default;
};

// What may wait for a script that does not take it (one that is busy, stalled or has set no
// callback), so that it cannot exhaust a 32-bit process. The newest hand-off is always kept
// whole; past a bound the oldest hand-offs are released, closing their connections.
inline constexpr std::size_t maxWaitingTasks = 100000;
inline constexpr std::size_t maxWaitingReceivedBytes = std::size_t{128} << 20;
// Command lines count by their UTF-16 units.
inline constexpr std::size_t maxWaitingCommandLines = 100000;
inline constexpr std::size_t maxWaitingCommandLineUnits = std::size_t{64} << 20;

struct BridgeState {
  // Guards every field up to windowThread.
  std::mutex lock;
  platform::WindowHandle window = 0;
  // Hand-offs with at least one task, oldest first, and what they hold.
  std::deque<HandOffTasks> waitingHandOffs;
  std::size_t waitingTasks = 0;
  std::size_t waitingReceivedBytes = 0;
  // Command lines in the order received, and the last one, which a message without data
  // repeats.
  std::deque<std::u16string> waitingCommandLines;
  std::size_t waitingCommandLineUnits = 0;
  std::u16string lastCommandLine;
  // A right click is a position, not data: only the latest pair waits.
  bool rightClickWaiting = false;
  std::int32_t rightClickWParam = 0;
  std::int32_t rightClickLParam = 0;
  // Hand-offs and command lines released past the bounds, since the state was made.
  std::uint64_t releasedHandOffs = 0;
  std::uint64_t releasedCommandLines = 0;

  // Set by the runtime thread before the window thread starts and cleared only after it
  // has ended, so the window thread reads it without the lock.
  WakeUp* wakeUp = nullptr;
  // Non-null from the start of the window thread until it has been stopped. Runtime thread.
  platform::WindowThread* windowThread = nullptr;

  // The process's one state, made on first use.
  static BridgeState& instance();
};

// Window thread. Wakes the channel's delivery.
void signalChannel(BridgeState& state, Channel channel);

// Window thread. Sends the signals a wake-up has held back.
void flushSignals(BridgeState& state);

// Window thread. Adds a hand-off's tasks behind those that wait and wakes the new-task
// delivery. A hand-off without tasks changes nothing. Without memory for it the hand-off
// is dropped.
void handOverTasks(BridgeState& state, HandOffTasks tasks) noexcept;

// Window thread. Adds a command line (none: the last one again) and wakes its delivery.
void handOverCommandLine(BridgeState& state, std::optional<std::u16string> commandLine) noexcept;

// Window thread. Makes the pair the latest right click and wakes its delivery.
void handOverRightClick(BridgeState& state, std::int32_t wParam, std::int32_t lParam);

// Runtime thread. Everything that waits on a channel, taken under the lock; a delivery
// passes each element on in turn.
std::deque<HandOffTasks> takeWaitingHandOffs(BridgeState& state);
std::deque<std::u16string> takeWaitingCommandLines(BridgeState& state);
std::optional<std::pair<std::int32_t, std::int32_t>> takeWaitingRightClick(BridgeState& state);

// Runtime thread. Whether anything waits on the channel.
bool anyWaiting(BridgeState& state, Channel channel);

// Runtime thread. Releases everything that waits and forgets the last command line.
void releaseWaiting(BridgeState& state);

}  // namespace velmora
