#include "tools/agent/window_delivery.h"

#include <random>
#include <string>

#include "platform/mapping.h"
#include "platform/window_client.h"
#include "protocol/messages.h"
#include "protocol/task_list_format.h"
#include "protocol/window_identity.h"

namespace velmora::agent {

namespace {

// Names of sections are open to every process of the desktop: one that is taken is never
// reused, and a few random numbers find a free one.
constexpr int sectionAttempts = 16;

std::optional<Problem> outcomeOf(const platform::WindowMessage& message,
                                 std::chrono::milliseconds timeout) {
  const platform::SendResult sent =
      platform::sendWindowMessage(windowClassName, windowTitle, message, timeout);
  switch (sent.outcome) {
    case platform::SendOutcome::noWindow:
      return Problem{answerError::noWindow, "no download manager is running"};
    case platform::SendOutcome::notResponding:
      return Problem{answerError::notResponding,
                     "the download manager did not answer in time (it may still take the "
                     "downloads)"};
    case platform::SendOutcome::turnedAway:
      return Problem{answerError::refused,
                     "the download manager had no descriptor or memory free to take the hand-off"};
    case platform::SendOutcome::handled:
      break;
  }
  if (handOffRefused(message, sent.result)) {
    return Problem{answerError::refused, "the download manager refused the hand-off"};
  }
  return std::nullopt;
}

std::optional<Problem> deliverList(const HandOff& handOff, std::chrono::milliseconds timeout) {
  // Made once: making one asks the processor what it offers, which a virtual machine
  // answers slowly, and one agent makes many hand-offs.
  static std::random_device entropy;
  std::string error;
  for (int attempt = 0; attempt < sectionAttempts; ++attempt) {
    const std::uint32_t number = entropy();
    // The section goes when this returns: the window has read it by then.
    platform::OwnedSection section = platform::createSection(
        sharedTaskDataName(sharedTaskDataPrefixUtf16, number), handOff.bytes, error);
    if (!section) continue;
    platform::WindowMessage message;
    message.message = sharedTaskDataMessage;
    message.wParam = sharedTaskDataTag;
    message.lParam = number;
    return outcomeOf(message, timeout);
  }
  return Problem{answerError::refused, "no shared section for the task list: " + error};
}

std::optional<Problem> deliverTextTask(const HandOff& handOff, std::chrono::milliseconds timeout) {
  platform::CopyData copyData;
  copyData.dwData = static_cast<std::uint32_t>(CopyDataKind::textTask);
  copyData.data = handOff.bytes.data();
  copyData.size = static_cast<std::uint32_t>(handOff.bytes.size());
  platform::WindowMessage message;
  message.message = platform::copyDataMessage;
  message.wParam = static_cast<std::uint32_t>(CopyDataKind::textTask);
  message.copyData = &copyData;
  return outcomeOf(message, timeout);
}

}  // namespace

std::optional<Problem> deliverHandOff(const HandOff& handOff, std::chrono::milliseconds timeout) {
  switch (handOff.via) {
    case HandOffVia::taskList: return deliverList(handOff, timeout);
    case HandOffVia::textTask: return deliverTextTask(handOff, timeout);
  }
  return Problem{answerError::refused, "no message for this hand-off"};
}

WindowState probeWindow(std::chrono::milliseconds timeout) {
  platform::WindowMessage message;  // WM_NULL
  const platform::SendResult sent =
      platform::sendWindowMessage(windowClassName, windowTitle, message, timeout);
  switch (sent.outcome) {
    case platform::SendOutcome::handled:
    case platform::SendOutcome::turnedAway: return WindowState::running;
    case platform::SendOutcome::notResponding: return WindowState::notResponding;
    case platform::SendOutcome::noWindow: break;
  }
  return WindowState::absent;
}

}  // namespace velmora::agent
