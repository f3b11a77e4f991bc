// The sender's side on Windows: FindWindowW, then SendMessageTimeoutW, which returns once
// the window's thread has handled the message, or gives up on a hung or slow window
// instead of hanging the sender with it.
#include "platform/window_client.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win32/wide_text.h"

namespace velmora::platform {

namespace {

using win32::wideCopy;

UINT timeoutMilliseconds(std::chrono::milliseconds timeout) {
  // At least one millisecond: 0 would mean "do not wait at all".
  const auto count = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 0x7FFFFFFF);
  return static_cast<UINT>(count);
}

}  // namespace

SendResult sendWindowMessage(std::u16string_view className, std::u16string_view title,
                             const WindowMessage& message, std::chrono::milliseconds timeout) {
  SendResult result;
  const HWND window = FindWindowW(wideCopy(className).c_str(), wideCopy(title).c_str());
  if (window == nullptr) return result;

  // The system copies the block into the window's process for the time of the call. A
  // WM_COPYDATA without a block given goes with an empty one, lpData null.
  COPYDATASTRUCT block{};
  LPARAM lParam = static_cast<LPARAM>(message.lParam);
  if (message.message == WM_COPYDATA) {
    if (message.copyData != nullptr) {
      block.dwData = message.copyData->dwData;
      block.cbData = message.copyData->data != nullptr ? message.copyData->size : 0;
      block.lpData = const_cast<void*>(message.copyData->data);
    }
    lParam = reinterpret_cast<LPARAM>(&block);
  }

  DWORD_PTR answer = 0;
  SetLastError(ERROR_SUCCESS);
  if (SendMessageTimeoutW(window, message.message, static_cast<WPARAM>(message.wParam), lParam,
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMilliseconds(timeout),
                          &answer) != 0) {
    result.outcome = SendOutcome::handled;
    result.result = static_cast<std::intptr_t>(answer);
    return result;
  }
  // The window went between finding it and sending to it.
  if (GetLastError() == ERROR_INVALID_WINDOW_HANDLE) return result;
  // Timed out, or hung: the system gives no error code for the second.
  result.outcome = SendOutcome::notResponding;
  return result;
}

}  // namespace velmora::platform
