// The background window: a hidden top-level window that other processes of the same
// user find by class and title and send messages to. A send returns only after the
// window thread has handled the message.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

using WindowHandle = std::uintptr_t;

// The window system's number for WM_COPYDATA, which carries a CopyData block.
inline constexpr std::uint32_t copyDataMessage = 0x004A;

// WM_COPYDATA's data block. `data` is null when the sender gave no data (lpData null).
struct CopyData {
  std::uint32_t dwData = 0;
  const void* data = nullptr;
  std::uint32_t size = 0;
};

// A message as the window procedure receives it. `copyData` is set for WM_COPYDATA only.
struct WindowMessage {
  std::uint32_t message = 0;
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  const CopyData* copyData = nullptr;
};

// Called on the window thread for every message the window receives. The result is the
// sender's answer; none: the window system's default handling and answer.
using WindowProcedure = std::optional<std::intptr_t> (*)(void* context,
                                                         const WindowMessage& message);

// Called on the window thread once the senders of the messages handled so far have their
// answers, before it waits for more: work that need not hold a sender up goes here.
using WindowIdle = void (*)(void* context);

// The most data a WM_COPYDATA of a kind may carry. One that carries more is answered FALSE
// (not processed) without the procedure, and the stand-in does not keep its data.
using CopyDataLimit = std::uint32_t (*)(std::uint32_t kind);

// How long a start and the window wait. Senders rely on the defaults; tests shorten them.
struct WindowTimeouts {
  // A start waits this long for another process's start to finish, then goes on alone: a
  // process that holds the creation lock longer must not deny the window.
  std::chrono::milliseconds creationLockWait{2000};
  // The stand-in's endpoint: a request must be complete this long after its first byte,
  // and a connection that begins none for this long is closed.
  std::chrono::milliseconds requestTimeout{5000};
};

// What the window thread calls, and how long it waits. Only `procedure` is required.
struct WindowHooks {
  WindowProcedure procedure = nullptr;
  WindowIdle idle = nullptr;
  CopyDataLimit copyDataLimit = nullptr;
  void* context = nullptr;
  WindowTimeouts timeouts;
  // The messages senders send besides WM_COPYDATA. On Windows a window of an elevated
  // process receives no message from a process of lower integrity (a browser's agent) that
  // its filter does not admit: the window admits WM_COPYDATA and these. The stand-in has no
  // such filter.
  std::vector<std::uint32_t> senderMessages;
};

struct WindowThread;

// Runtime thread. Whether a window of this class and title exists on the desktop.
bool findWindow(std::u16string_view className, std::u16string_view title);

// Runtime thread. Starts the window thread, which creates the window (unless another
// process made one meanwhile) and runs its message loop. Returns once creation has
// succeeded or failed; on failure the thread has ended, the result is null and no
// hook call will come. When no window was made for a reason other than another window of
// this class and title, `failure` (if given) says why; otherwise it is left empty.
WindowThread* startWindowThread(std::u16string_view className, std::u16string_view title,
                                const WindowHooks& hooks, WindowHandle* createdWindow,
                                std::string* failure = nullptr);

// Runtime thread. Has the window thread destroy its own window and leave its loop, waits
// for it, and frees the thread's record.
void stopWindowThread(WindowThread* thread);

}  // namespace velmora::platform
