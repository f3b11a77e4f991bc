// A wake-up that counts signals per channel, for tests of the window thread's side.
#pragma once

#include <atomic>

#include "module/bridge_state.h"

namespace velmora::testing {

struct CountingWakeUp final : WakeUp {
  std::atomic<int> counts[3] = {0, 0, 0};
  void signal(Channel channel) override { ++counts[static_cast<int>(channel)]; }
  int of(Channel channel) const { return counts[static_cast<int>(channel)]; }
};

// A state of its own, with the counting wake-up attached.
struct FakeBridge {
  BridgeState state;
  CountingWakeUp wakeUp;
  FakeBridge() { state.wakeUp = &wakeUp; }
  const TaskQueue& tasks() const { return *state.taskQueue; }
};

}  // namespace velmora::testing
