// The window thread and the runtime thread at full speed on one BridgeState, meant to run
// under ThreadSanitizer (scripts/sanitize.sh). A window thread hands off links, text tasks,
// task lists in shared memory, empty text tasks, command lines and right clicks through
// backgroundWindowProc; a runtime thread delivers as fast as it can, reading the state the
// way the deliveries do, behind a wake-up that merges wakes the way the runtime's
// channels do. Every url carries its hand-off's id, its index and the hand-off's task
// count, so a delivery that mixed two hand-offs or saw a record half built is caught. The
// hand-offs come in bursts; at the end of each the runtime side must have delivered every
// hand-off with tasks and every command line once, in order, and the latest right click;
// the right-click pair is sent as (n, n) or (n, ~n) so that a torn pair shows.
//
// VELMORA_STRESS_HANDOFFS sets the number of hand-offs (default 3000), VELMORA_STRESS_SEED
// the random seed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_state.h"
#include "platform/mapping.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_sources.h"
#include "protocol/task_list_writer.h"
#include "window/background_window.h"
#include "protocol/messages.h"
#include "test_support.h"

namespace velmora {
namespace {

using testing::base64;
using testing::utf16Block;
using testing::widen;

// Set by a wake; taken (cleared) as a delivery starts, before it reads, so a wake that
// comes during a delivery brings one more with the newest data.
struct PendingWakeUp final : WakeUp {
  std::atomic<bool> pending[3] = {false, false, false};
  void wake(Channel channel) override {
    pending[static_cast<int>(channel)].store(true, std::memory_order_release);
  }
  bool take(Channel channel) {
    return pending[static_cast<int>(channel)].exchange(false, std::memory_order_acq_rel);
  }
};

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

std::string narrow(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return out;
}

std::string taskUrl(std::uint64_t id, std::size_t index, std::size_t count) {
  return "stress/" + std::to_string(id) + "/" + std::to_string(index) + "/" + std::to_string(count);
}

std::string commandLineOf(std::uint64_t id) {
  return "cmd " + std::to_string(id) + " " + std::to_string(id * 31 + 7);
}

enum class Kind { link, textTask, taskList, noTask, commandLine, commandLineAgain, rightClick };

// The window thread's side: sends hand-offs and remembers the last of each channel.
class Sender {
 public:
  Sender(BridgeState& state, std::uint64_t seed) : state_(state), random_(seed) {}

  std::uint64_t lastTasks = 0;  // id of the last hand-off with tasks
  std::uint64_t taskHandOffs = 0;
  std::string lastCommandLine;
  std::uint64_t commandLines = 0;
  std::int32_t lastPair[2] = {0, 0};
  std::string failure;

  void send(std::uint64_t id, Kind kind) {
    switch (kind) {
      case Kind::link:
        copyData(CopyDataKind::link, utf16Block(widen("http://" + taskUrl(id, 0, 1))));
        tasksSent(id);
        break;
      case Kind::textTask: {
        const std::string lines = "url: " + taskUrl(id, 0, 1) + "\r\ncookie: " + std::to_string(id) +
                                  "/0\r\n";
        copyData(CopyDataKind::textTask, utf16Block(widen(base64(lines))));
        tasksSent(id);
        break;
      }
      case Kind::taskList:
        taskList(id, 1 + random_() % 6);
        tasksSent(id);
        break;
      case Kind::noTask:
        // A message without a url, or a section that does not exist: nothing changes.
        if (random_() % 2) {
          copyData(CopyDataKind::textTask, utf16Block(widen(base64("cookie: x\r\n"))));
        } else {
          post(sharedTaskDataMessage, sharedTaskDataTag, 0xFFFFFF00u, nullptr);
        }
        break;
      case Kind::commandLine:
        lastCommandLine = commandLineOf(id);
        ++commandLines;
        copyData(CopyDataKind::commandLine, utf16Block(widen(lastCommandLine)));
        break;
      case Kind::commandLineAgain: {
        platform::CopyData none;
        ++commandLines;
        post(platform::copyDataMessage, static_cast<std::uint32_t>(CopyDataKind::commandLine), 0,
             &none);
        break;
      }
      case Kind::rightClick: {
        const auto n = static_cast<std::uint32_t>(id);
        const std::uint32_t l = random_() % 2 ? n : ~n;
        post(rightClickMessage, n, l, nullptr);
        lastPair[0] = static_cast<std::int32_t>(n);
        lastPair[1] = static_cast<std::int32_t>(l);
        break;
      }
    }
  }

  std::mt19937_64& random() { return random_; }

 private:
  void tasksSent(std::uint64_t id) {
    lastTasks = id;
    ++taskHandOffs;
  }

  void post(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam,
            const platform::CopyData* data) {
    platform::WindowMessage m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.copyData = data;
    backgroundWindowProc(state_, m);
    // As the window thread does once the sender has its answer.
    flushSignals(state_);
  }

  void copyData(CopyDataKind kind, const std::vector<std::uint8_t>& bytes) {
    platform::CopyData data;
    data.data = bytes.data();
    data.size = static_cast<std::uint32_t>(bytes.size());
    post(platform::copyDataMessage, static_cast<std::uint32_t>(kind), 0, &data);
  }

  void taskList(std::uint64_t id, std::size_t count) {
    TaskListWriter writer(TaskListVariant::utf16);
    for (std::size_t i = 0; i < count; ++i) {
      writer.beginTask();
      writer.text("URL", "http://" + taskUrl(id, i, count));
      writer.text("COOKIE", std::to_string(id) + "/" + std::to_string(i));
      writer.text("STATCLICK", "list");
    }
    // A section number of this process's own, so that parallel test runs never meet.
    const std::uint32_t number = static_cast<std::uint32_t>(getpid()) << 8 | 0xE5;
    std::string error;
    platform::OwnedSection section = platform::createSection(
        sharedTaskDataName(sharedTaskDataPrefixUtf16, number), writer.bytes(), error);
    if (!section && failure.empty()) failure = error;
    post(sharedTaskDataMessage, sharedTaskDataTag, number, nullptr);
  }

  BridgeState& state_;
  std::mt19937_64 random_;
};

// What the window thread had sent when a burst ended.
struct Expected {
  std::uint64_t tasks = 0;
  std::uint64_t taskHandOffs = 0;
  std::string commandLine;
  std::uint64_t commandLines = 0;
  std::int32_t pair[2] = {0, 0};
  bool final = false;
};

// The runtime thread's side: what the deliveries would hand to script, checked.
class Receiver {
 public:
  explicit Receiver(BridgeState& state) : state_(state) {}

  std::uint64_t lastTasks = 0;
  std::uint64_t taskHandOffs = 0;
  std::string lastCommandLine;
  std::uint64_t lastCommandLineId = 0;
  std::uint64_t commandLines = 0;
  std::int32_t lastPair[2] = {0, 0};
  std::uint64_t deliveries = 0;
  std::vector<std::string> faults;

  void deliverNewTasks() {
    ++deliveries;
    // Read outside the lock, as the delivery does: taken hand-offs are the runtime's own.
    for (const HandOffTasks& tasks : takeWaitingHandOffs(state_)) deliverHandOff(tasks);
    endDelivery(state_, Channel::newTask);
  }

  void deliverHandOff(const HandOffTasks& tasks) {
    if (tasks.empty()) return fault("a hand-off without tasks waited");
    std::uint64_t id = 0;
    std::size_t i = 0;
    for (auto position = tasks.begin(); position != tasks.end(); ++position, ++i) {
      const TaskRecord& task = *position;
      const std::string url = narrow(task.url);
      unsigned long long taskId = 0, index = 0, count = 0;
      if (std::sscanf(url.c_str(), "http://stress/%llu/%llu/%llu", &taskId, &index, &count) != 3 ||
          url != "http://" + taskUrl(taskId, index, count)) {
        return fault("a url that no hand-off sent: " + url);
      }
      if (i == 0) id = taskId;
      if (taskId != id || index != i || count != tasks.size()) {
        return fault("a delivery that is not one whole hand-off, at " + url);
      }
      if (!recordIsWhole(task, taskId, i, count)) return fault("a record half built: " + url);
    }
    if (id <= lastTasks) {
      return fault("an older hand-off, or the same again, after a newer one: " + std::to_string(id));
    }
    lastTasks = id;
    ++taskHandOffs;
  }

  void deliverCommandLine() {
    ++deliveries;
    const std::deque<std::u16string> taken = takeWaitingCommandLines(state_);
    struct Ends {
      BridgeState& state;
      ~Ends() { endDelivery(state, Channel::commandLine); }
    } ends{state_};
    for (const std::u16string& text : taken) {
      ++commandLines;
      const std::string line = narrow(text);
      if (line.empty() && lastCommandLineId == 0) continue;  // a repeat before any was sent
      unsigned long long id = 0;
      if (std::sscanf(line.c_str(), "cmd %llu", &id) != 1 || line != commandLineOf(id)) {
        return fault("a torn command line: " + line);
      }
      // A repeat gives the same line again; any other is newer.
      if (id < lastCommandLineId) return fault("an older command line after a newer one: " + line);
      lastCommandLineId = id;
      lastCommandLine = line;
    }
  }

  // After a burst: every hand-off with tasks and every command line has been delivered,
  // each once (the ids only grow, and the counts agree), and the latest right click.
  void checkCaughtUp(const Expected& expected, std::uint64_t burst) {
    const std::string where = " (burst " + std::to_string(burst) + ")";
    if (lastTasks != expected.tasks || taskHandOffs != expected.taskHandOffs) {
      fault("delivered " + std::to_string(taskHandOffs) + " hand-offs up to " +
            std::to_string(lastTasks) + " of " + std::to_string(expected.taskHandOffs) +
            " up to " + std::to_string(expected.tasks) + where);
    }
    if (lastCommandLine != expected.commandLine || commandLines != expected.commandLines) {
      fault("delivered " + std::to_string(commandLines) + " command lines of " +
            std::to_string(expected.commandLines) + where);
    }
    if (lastPair[0] != expected.pair[0] || lastPair[1] != expected.pair[1]) {
      fault("the last right click was not delivered" + where);
    }
  }

  void deliverRightClick() {
    ++deliveries;
    const auto taken = takeWaitingRightClick(state_);
    if (!taken) return;
    const std::int32_t pair[2] = {taken->first, taken->second};
    if (pair[1] != pair[0] && pair[1] != ~pair[0]) {
      return fault("a torn right-click pair: " + std::to_string(pair[0]) + ", " + std::to_string(pair[1]));
    }
    lastPair[0] = pair[0];
    lastPair[1] = pair[1];
  }

 private:
  static bool recordIsWhole(const TaskRecord& task, std::uint64_t id, std::size_t index,
                            std::size_t count) {
    const std::u16string cookie = widen(std::to_string(id) + "/" + std::to_string(index));
    if (task.statClick == u"otherup") return count == 1 && task.browser == u"ShellOpen" && task.cookie.empty();
    if (task.statClick == u"wfp") return count == 1 && task.cookie == cookie;
    if (task.statClick == u"list") {
      return task.cookie == cookie &&
             task.specialType == (count == 1 ? specialTypeSingleTask : specialTypeListTask);
    }
    return false;
  }

  void fault(std::string what) {
    if (faults.size() < 5) faults.push_back(std::move(what));
  }

  BridgeState& state_;
};

TEST(ConcurrencyStress, EveryHandOffIsDeliveredWholeOnceAndInOrder) {
  const std::uint64_t handOffs = envNumber("VELMORA_STRESS_HANDOFFS", 3000);
  const std::uint64_t seed = envNumber("VELMORA_STRESS_SEED", 20261222);
  SCOPED_TRACE("VELMORA_STRESS_SEED=" + std::to_string(seed));

  BridgeState state;
  PendingWakeUp wakeUp;
  state.wakeUp = &wakeUp;
  Sender sender(state, seed);
  Receiver receiver(state);

  // The window thread sends bursts. After each it publishes what it sent last and waits
  // until the runtime side has caught up, which then checks that the last hand-off of every
  // channel was delivered: each burst's end is a chance to lose the final wake-up.
  Expected expected;  // written before burstEnd is raised, read after it is seen
  std::atomic<std::uint64_t> burstEnd{0};
  std::atomic<std::uint64_t> caughtUp{0};
  std::uint64_t bursts = 0;

  std::thread runtime([&] {
    for (;;) {
      // Read before the round: a round that sees a burst's end has seen all of its signals.
      const std::uint64_t end = burstEnd.load(std::memory_order_acquire);
      bool delivered = false;
      if (wakeUp.take(Channel::newTask)) {
        receiver.deliverNewTasks();
        delivered = true;
      }
      if (wakeUp.take(Channel::commandLine)) {
        receiver.deliverCommandLine();
        delivered = true;
      }
      if (wakeUp.take(Channel::rightClick)) {
        receiver.deliverRightClick();
        delivered = true;
      }
      if (end != caughtUp.load(std::memory_order_relaxed)) {
        receiver.checkCaughtUp(expected, end);
        const bool final = expected.final;
        caughtUp.store(end, std::memory_order_release);
        if (final) break;
      } else if (!delivered) {
        std::this_thread::yield();
      }
    }
  });

  std::thread window([&] {
    constexpr Kind kinds[] = {Kind::link,        Kind::textTask,         Kind::taskList,
                                 Kind::noTask,      Kind::commandLine,      Kind::commandLineAgain,
                                 Kind::rightClick};
    std::uint64_t id = 0;
    while (id < handOffs) {
      const std::uint64_t burst = 1 + sender.random()() % 24;
      for (std::uint64_t i = 0; i < burst && id < handOffs; ++i) {
        ++id;
        sender.send(id, kinds[sender.random()() % std::size(kinds)]);
      }
      expected.tasks = sender.lastTasks;
      expected.taskHandOffs = sender.taskHandOffs;
      expected.commandLine = sender.lastCommandLine;
      expected.commandLines = sender.commandLines;
      expected.pair[0] = sender.lastPair[0];
      expected.pair[1] = sender.lastPair[1];
      expected.final = id >= handOffs;
      burstEnd.store(++bursts, std::memory_order_release);
      while (caughtUp.load(std::memory_order_acquire) != bursts) std::this_thread::yield();
    }
  });

  window.join();
  runtime.join();

  ASSERT_EQ(sender.failure, "");
  for (const std::string& fault : receiver.faults) ADD_FAILURE() << fault;
  EXPECT_GT(receiver.lastTasks, 0u);
  EXPECT_GT(bursts, 0u);
}

}  // namespace
}  // namespace velmora
