// The sender's side of the background window: find it and send it one message.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/window_host.h"

namespace velmora::platform {

enum class SendOutcome {
  handled,        // the window handled the message; `result` holds its answer
  noWindow,       // no window of that class and title
  notResponding,  // the window did not answer in time: it may still handle the message
  turnedAway,     // the window's process had no descriptor or memory to take the message
                  // (the stand-in only): nothing of it was handled
};

struct SendResult {
  SendOutcome outcome = SendOutcome::noWindow;
  std::intptr_t result = 0;
};

SendResult sendWindowMessage(std::u16string_view className, std::u16string_view title,
                             const WindowMessage& message, std::chrono::milliseconds timeout);

}  // namespace velmora::platform
