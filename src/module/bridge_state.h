// The one record that the runtime thread and the window thread share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>

#include "platform/window_host.h"
#include "tasks/task_record.h"

// Node-API's reference handle, named here so that the core need not see the runtime's headers.
typedef struct napi_ref__* napi_ref;

namespace velmora {

// The three wake-up channels from the window thread to the runtime thread.
enum class Channel { newTask, commandLine, rightClick };

// Wakes the runtime thread. Signals that arrive before a delivery runs merge into one run.
// A wake-up may hold its signals back until flush(), which the window thread calls once
// the senders of the messages behind them have their answers.
struct WakeUp {
  virtual void signal(Channel channel) = 0;
  virtual void flush() {}

 protected:
  ~WakeUp() = default;
};

// A script callback: the reference is used on the runtime thread only.
struct ScriptCallback {
  napi_ref function = nullptr;
  bool registered = false;
};

struct BridgeState {
  // Guards window, taskQueue, commandLine, the right-click pair and windowThread.
  std::mutex lock;
  platform::WindowHandle window = 0;
  // The latest hand-off. A published queue is never changed, so a delivery takes the
  // pointer under the lock and reads the tasks outside it.
  std::shared_ptr<const TaskQueue> taskQueue = std::make_shared<const TaskQueue>();
  std::u16string commandLine;
  std::int32_t rightClickWParam = 0;
  std::int32_t rightClickLParam = 0;

  // Bumped under the lock each time the window thread stores data for a channel, and
  // remembered by the runtime thread once it has delivered that data: a delivery woken by a
  // signal whose data an earlier run already delivered has nothing to do.
  std::uint64_t stored[3] = {0, 0, 0};
  std::uint64_t delivered[3] = {0, 0, 0};

  // Set by the runtime thread before the window thread starts and cleared only after it
  // has ended, so the window thread reads it without the lock.
  WakeUp* wakeUp = nullptr;
  // Non-null from the start of the window thread until it has been stopped.
  platform::WindowThread* windowThread = nullptr;

  // Runtime thread only.
  ScriptCallback newTaskCallback;
  ScriptCallback commandLineCallback;
  ScriptCallback rightClickCallback;
  // The script function that makes one task object, compiled at the first delivery.
  napi_ref taskBuilder = nullptr;

  // Runtime thread. The process's one state, made on first use.
  static BridgeState& instance();
};

// Window thread. Wakes the channel's delivery.
void signalChannel(BridgeState& state, Channel channel);

// Window thread. Sends the signals a wake-up has held back.
void flushSignals(BridgeState& state);

// Runtime thread. The latest hand-off, taken under the lock.
std::shared_ptr<const TaskQueue> queuedTasks(BridgeState& state);

// Runtime thread. What a delivery passes to the script, taken under the lock; empty when
// that data has been delivered already.
std::shared_ptr<const TaskQueue> takeUndeliveredTasks(BridgeState& state);
std::optional<std::u16string> takeUndeliveredCommandLine(BridgeState& state);
std::optional<std::pair<std::int32_t, std::int32_t>> takeUndeliveredRightClick(BridgeState& state);

// Window thread. Stores a command line (none: the last one stays) and wakes its delivery.
void storeCommandLine(BridgeState& state, std::optional<std::u16string> commandLine);

// Window thread. Stores a right-click pair and wakes its delivery.
void storeRightClick(BridgeState& state, std::int32_t wParam, std::int32_t lParam);

// Window thread. Makes `tasks` the latest hand-off, and wakes the new-task delivery when
// `wake` is set and there is at least one task. The tasks it replaces are released after
// the lock is let go.
void publishTasks(BridgeState& state, TaskQueue tasks, bool wake = true);

}  // namespace velmora
