#include <atomic>
#include <cstdint>

#include "module/pending_exception.h"
#include "module/script_interface.h"

namespace velmora {

namespace {

struct Lane {
  WakeChannels* owner = nullptr;
  Channel channel = Channel::newTask;
  napi_threadsafe_function function = nullptr;
  // Set by the first wake after a delivery; cleared when the delivery starts, so a wake
  // during a delivery brings one more run with the newest data.
  std::atomic<bool> pending{false};
};

}  // namespace

struct WakeChannels final : WakeUp {
  BridgeState* state = nullptr;
  ScriptState* script = nullptr;
  Lane lanes[channelCount];
  int open = 0;

  // Window thread.
  void wake(Channel channel) override { wakeLane(lanes[static_cast<int>(channel)]); }

  // Any thread.
  static void wakeLane(Lane& lane) {
    if (!lane.pending.exchange(true, std::memory_order_acq_rel)) {
      napi_call_threadsafe_function(lane.function, nullptr, napi_tsfn_nonblocking);
    }
  }
};

namespace {

// A delivery that could not pass everything on tries again this much later: by then the
// engine may have collected what it needs, and a retry at every turn of the loop would
// keep the process busy for nothing.
constexpr std::int32_t retryDelayMs = 100;

napi_value retryDelivery(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) != napi_ok) return nullptr;
  // The window (and its channels) may have gone meanwhile; a new one wakes its own.
  ScriptState& script = ScriptState::instance();
  if (script.window.channels != nullptr) {
    wakeFromRuntime(*script.window.channels,
                    static_cast<Channel>(reinterpret_cast<std::intptr_t>(data)));
  }
  return nullptr;
}

// Asks the runtime's setTimeout for the retry. Where it will not give one, the next
// hand-off's wake-up tries again.
void retryLater(napi_env env, Channel channel) {
  napi_value global = nullptr;
  napi_value setTimeout = nullptr;
  napi_valuetype type = napi_undefined;
  napi_value args[2] = {nullptr, nullptr};
  if (napi_get_global(env, &global) != napi_ok ||
      napi_get_named_property(env, global, "setTimeout", &setTimeout) != napi_ok ||
      napi_typeof(env, setTimeout, &type) != napi_ok || type != napi_function ||
      napi_create_function(env, "retryDelivery", NAPI_AUTO_LENGTH, retryDelivery,
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(channel)),
                           &args[0]) != napi_ok ||
      napi_create_int32(env, retryDelayMs, &args[1]) != napi_ok ||
      napi_call_function(env, global, setTimeout, 2, args, nullptr) != napi_ok) {
    clearPendingException(env);
  }
}

void runDelivery(napi_env env, napi_value, void* context, void*) {
  // Null while the runtime shuts down: nothing may be called then.
  if (env == nullptr) return;
  auto* lane = static_cast<Lane*>(context);
  lane->pending.store(false, std::memory_order_release);
  BridgeState& state = *lane->owner->state;
  ScriptState& script = *lane->owner->script;
  switch (lane->channel) {
    case Channel::newTask:
      if (!deliverNewTasks(env, state, script)) retryLater(env, Channel::newTask);
      break;
    case Channel::commandLine:
      if (!deliverCommandLine(env, state, script)) retryLater(env, Channel::commandLine);
      break;
    case Channel::rightClick:
      deliverRightClick(env, state, script);
      break;
  }
}

void laneFinished(napi_env, void* data, void*) {
  auto* lane = static_cast<Lane*>(data);
  WakeChannels* owner = lane->owner;
  if (--owner->open == 0) delete owner;
}

napi_value doNothing(napi_env, napi_callback_info) { return nullptr; }

}  // namespace

WakeChannels* openWakeChannels(napi_env env, BridgeState& state, ScriptState& script) {
  auto* channels = new WakeChannels;
  channels->state = &state;
  channels->script = &script;
  // Older runtimes want a function to go with the call; it is never called.
  napi_value placeholder = nullptr;
  napi_value resourceName = nullptr;
  if (napi_create_function(env, "deliver", NAPI_AUTO_LENGTH, doNothing, nullptr, &placeholder) !=
          napi_ok ||
      napi_create_string_utf8(env, "VelmoraNewTask", NAPI_AUTO_LENGTH, &resourceName) != napi_ok) {
    delete channels;
    return nullptr;
  }
  for (int i = 0; i < channelCount; ++i) {
    Lane& lane = channels->lanes[i];
    lane.owner = channels;
    lane.channel = static_cast<Channel>(i);
    if (napi_create_threadsafe_function(env, placeholder, nullptr, resourceName, 0, 1, &lane,
                                        laneFinished, &lane, runDelivery,
                                        &lane.function) != napi_ok) {
      lane.function = nullptr;
      break;
    }
    ++channels->open;
  }
  if (channels->open != channelCount) {
    closeWakeChannels(channels);
    return nullptr;
  }
  return channels;
}

WakeUp& wakeUpOf(WakeChannels& channels) { return channels; }

void wakeFromRuntime(WakeChannels& channels, Channel channel) {
  WakeChannels::wakeLane(channels.lanes[static_cast<int>(channel)]);
}

void closeWakeChannels(WakeChannels* channels) {
  if (channels->open == 0) {
    delete channels;
    return;
  }
  // Copy the handles first: the last release may free the channels.
  napi_threadsafe_function functions[channelCount];
  for (int i = 0; i < channelCount; ++i) functions[i] = channels->lanes[i].function;
  for (napi_threadsafe_function function : functions) {
    if (function) napi_release_threadsafe_function(function, napi_tsfn_release);
  }
}

}  // namespace velmora
