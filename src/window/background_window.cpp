#include "window/background_window.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>

#include "intake/link.h"
#include "intake/text_task.h"
#include "platform/little_endian.h"
#include "platform/section_lifetime.h"
#include "protocol/messages.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_sources.h"

namespace velmora {

std::u16string copyDataText(const platform::CopyData& data) {
  if (data.data == nullptr) return {};
  const auto* bytes = static_cast<const unsigned char*>(data.data);
  const std::size_t units = data.size / 2;
  std::u16string text;
  text.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    // The block need not be aligned for UTF-16 units; read each one byte by byte.
    const char16_t unit = static_cast<char16_t>(platform::loadLe16(bytes + 2 * i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

namespace {

// A container that could not be read for want of a resource is refused, not taken.
bool handOverRead(BridgeState& state, std::optional<HandOffTasks> tasks) {
  return tasks && handOverTasks(state, std::move(*tasks));
}

// A container is read only when a list of its size could be taken.
RoomCheck roomIn(BridgeState& state) {
  return [&state](std::size_t bytes) { return roomForHandOff(state, bytes); };
}

// Once read, a section named by a hand-off is removed when its maker is gone (killed after
// it announced the section, or long before, and the number announced again): it could only
// ever be read again by another announcement. That is judged in the idle step, after the
// sender has its answer: the judgement is a few system calls that no sender need wait for.
// The numbers wait on the window thread, the only one that handles messages.
constexpr std::size_t maxAnnouncedNumbers = 64;
thread_local std::array<std::uint32_t, maxAnnouncedNumbers> announcedNumbers;
thread_local std::size_t announcedCount = 0;

void removeAbandonedSectionsOf(std::uint32_t number) {
  for (const std::u16string_view prefix : {sharedTaskDataPrefixUtf16, sharedTaskDataPrefixAnsi}) {
    platform::removeAbandonedSection(sharedTaskDataName(prefix, number));
  }
}

bool handOverSharedTaskData(BridgeState& state, std::uint32_t number) {
  const bool taken = handOverRead(state, sharedTaskDataHandOff(number, roomIn(state)));
  // Past the bound (that many hand-offs before one idle step) the judgement is made at once.
  if (announcedCount == maxAnnouncedNumbers) {
    removeAbandonedSectionsOf(number);
  } else if (std::find(announcedNumbers.begin(), announcedNumbers.begin() + announcedCount,
                       number) == announcedNumbers.begin() + announcedCount) {
    announcedNumbers[announcedCount++] = number;
  }
  return taken;
}

}  // namespace

void windowIdleStep(BridgeState& state) noexcept {
  flushSignals(state);
  try {
    for (std::size_t i = 0; i < announcedCount; ++i) removeAbandonedSectionsOf(announcedNumbers[i]);
  } catch (...) {
    // Out of memory for a name: the rest wait for the sweep of a later start.
  }
  announcedCount = 0;
}

bool dispatchCopyData(BridgeState& state, std::uint32_t kind, const platform::CopyData& data) {
  // Larger than its kind allows: refused unread. The window host refuses such a block
  // before it gets here; this keeps the readers to what they were written for.
  if (data.size > maxCopyDataBytes(kind)) return false;
  switch (static_cast<CopyDataKind>(kind)) {
    case CopyDataKind::link:
      return data.data == nullptr || handOverTasks(state, linkHandOff(copyDataText(data)));
    case CopyDataKind::textTask:
      return data.data == nullptr || handOverTasks(state, textTaskHandOff(copyDataText(data)));
    case CopyDataKind::taskListFile:
      return data.data == nullptr ||
             handOverRead(state, taskListFileHandOff(copyDataText(data), roomIn(state)));
    case CopyDataKind::taskListRegistry:
      return handOverRead(state, taskListRegistryHandOff(roomIn(state)));
    case CopyDataKind::commandLine:
      // Without data the previous command line is delivered again.
      return handOverCommandLine(
          state, data.data ? std::optional(copyDataText(data)) : std::nullopt);
  }
  return false;
}

std::optional<std::intptr_t> backgroundWindowProc(BridgeState& state,
                                                  const platform::WindowMessage& message) noexcept {
  const auto answer = [](bool taken) { return taken ? handOffTaken : handOffRefusedAnswer; };
  // A reader or the bridge that runs out of memory (or meets any other failure) refuses
  // that one hand-off; the window goes on serving.
  try {
    switch (message.message) {
      case platform::copyDataMessage:
        return answer(message.copyData != nullptr &&
                      dispatchCopyData(state, message.wParam, *message.copyData));
      case sharedTaskDataMessage:
        if (message.wParam != sharedTaskDataTag) return std::nullopt;
        return answer(handOverSharedTaskData(state, message.lParam));
      case rightClickMessage:
        handOverRightClick(state, static_cast<std::int32_t>(message.wParam),
                           static_cast<std::int32_t>(message.lParam));
        return std::nullopt;
      default:
        return std::nullopt;
    }
  } catch (const std::exception&) {
    if (message.message == platform::copyDataMessage ||
        message.message == sharedTaskDataMessage) {
      return handOffRefusedAnswer;
    }
    return std::nullopt;
  }
}

}  // namespace velmora
