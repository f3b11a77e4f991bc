// A wake-up that counts wakes per channel, for tests of the window thread's side.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_state.h"
#include "window/background_window.h"

namespace velmora::testing {

struct CountingWakeUp final : WakeUp {
  std::atomic<int> counts[3] = {0, 0, 0};
  void wake(Channel channel) override { ++counts[static_cast<int>(channel)]; }
  int of(Channel channel) const { return counts[static_cast<int>(channel)]; }
};

// A state of its own, with the counting wake-up attached.
struct FakeBridge {
  BridgeState state;
  CountingWakeUp wakeUp;
  FakeBridge() { state.wakeUp = &wakeUp; }

  // Handles a message as the window thread does: the procedure, then the idle step once
  // the sender has its answer.
  std::optional<std::intptr_t> handle(const platform::WindowMessage& message) {
    const std::optional<std::intptr_t> answer = backgroundWindowProc(state, message);
    windowIdleStep(state);
    return answer;
  }

  // Takes what waits on the channel as a delivery does, and ends the delivery at once.
  std::deque<HandOffTasks> deliverHandOffs() {
    std::deque<HandOffTasks> taken = takeWaitingHandOffs(state);
    endDelivery(state, Channel::newTask);
    return taken;
  }
  std::deque<std::u16string> deliverCommandLines() {
    std::deque<std::u16string> taken = takeWaitingCommandLines(state);
    endDelivery(state, Channel::commandLine);
    return taken;
  }

  // Copies of what waits, taken under the lock.
  std::deque<HandOffTasks> handOffs() {
    std::lock_guard<std::mutex> guard(state.lock);
    return state.waitingHandOffs;
  }
  // The newest hand-off that waits, or none.
  HandOffTasks tasks() {
    std::lock_guard<std::mutex> guard(state.lock);
    return state.waitingHandOffs.empty() ? HandOffTasks{} : state.waitingHandOffs.back();
  }
  std::vector<std::u16string> commandLines() {
    std::lock_guard<std::mutex> guard(state.lock);
    return {state.waitingCommandLines.begin(), state.waitingCommandLines.end()};
  }
};

}  // namespace velmora::testing
