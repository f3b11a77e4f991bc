#include "window/background_window.h"

#include <optional>

#include "intake/link.h"
#include "intake/text_task.h"
#include "platform/little_endian.h"
#include "tasklist/task_list_sources.h"
#include "protocol/messages.h"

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

void dispatchCopyData(BridgeState& state, std::uint32_t kind, const platform::CopyData& data) {
  switch (static_cast<CopyDataKind>(kind)) {
    case CopyDataKind::link:
      if (data.data) handOverTasks(state, linkHandOff(copyDataText(data)));
      break;
    case CopyDataKind::textTask:
      if (data.data) handOverTasks(state, textTaskHandOff(copyDataText(data)));
      break;
    case CopyDataKind::taskListFile:
      if (data.data) handOverTasks(state, taskListFileHandOff(copyDataText(data)));
      break;
    case CopyDataKind::taskListRegistry:
      handOverTasks(state, taskListRegistryHandOff());
      break;
    case CopyDataKind::commandLine:
      // Without data the previous command line is delivered again.
      handOverCommandLine(state, data.data ? std::optional(copyDataText(data)) : std::nullopt);
      break;
  }
}

void backgroundWindowProc(BridgeState& state, const platform::WindowMessage& message) {
  switch (message.message) {
    case platform::copyDataMessage:
      if (message.copyData) dispatchCopyData(state, message.wParam, *message.copyData);
      break;
    case sharedTaskDataMessage:
      if (message.wParam == sharedTaskDataTag) {
        handOverTasks(state, sharedTaskDataHandOff(message.lParam));
      }
      break;
    case rightClickMessage:
      handOverRightClick(state, static_cast<std::int32_t>(message.wParam),
                      static_cast<std::int32_t>(message.lParam));
      break;
    default:
      // WM_CREATE is the window system's: it keeps the state in the window's user data.
      break;
  }
}

}  // namespace velmora
