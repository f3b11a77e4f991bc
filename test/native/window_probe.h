// A window of the platform's host that counts the probes it is sent, for the tests of the
// window's start and life.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>

#include "platform/window_client.h"
#include "platform/window_host.h"
#include "test_window_identity.h"

namespace velmora::testing {

inline constexpr std::uint32_t probeMessage = 0x8150;

struct Seen {
  std::atomic<int> probes{0};
};

inline std::optional<std::intptr_t> countProbes(void* context,
                                                const platform::WindowMessage& message) {
  if (message.message == probeMessage) ++static_cast<Seen*>(context)->probes;
  return std::nullopt;
}

inline platform::WindowHooks counting(Seen& seen) {
  platform::WindowHooks hooks;
  hooks.procedure = countProbes;
  hooks.context = &seen;
  return hooks;
}

inline platform::SendResult sendProbe(const Identity& id,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  platform::WindowMessage message;
  message.message = probeMessage;
  return platform::sendWindowMessage(id.className, id.title, message, timeout);
}

// Runs `call` on a thread of its own and waits for it to return. When it has not returned
// after `hangBound`, far beyond every wait of the code under test, `unstick` is called so
// that it can end, and the result is false. A bound on a hang, not a measure of time.
template <class Call, class Unstick>
bool returnsUnstuck(Call call, Unstick unstick,
                    std::chrono::seconds hangBound = std::chrono::seconds(60)) {
  auto running = std::async(std::launch::async, call);
  if (running.wait_for(hangBound) == std::future_status::ready) return true;
  unstick();
  running.wait();
  return false;
}

}  // namespace velmora::testing
