// The background window: a hidden top-level window on a thread of its own, whose message
// loop hands every message to the window procedure of the portable core.
//
// Start: the window thread takes a named mutex of the session, looks for a window of the
// class and title, and creates its own only when there is none, so two processes that
// start at once end with one window. A mutex that another process holds for more than a
// moment is done without: look, then create. Stop: the runtime thread posts the private
// stop message; the window thread destroys its own window (the system destroys a window
// only on the thread that created it), leaves its loop and signals that it is done.
//
// The window ends only then. Any process of the desktop can send or post it WM_CLOSE,
// WM_DESTROY or WM_QUIT: those are answered and ignored. Nor can another process change
// what senders find it by or what its procedure works on: WM_SETTEXT and the creation
// messages are refused once the window exists, the procedure's context is kept on the
// window thread (not in the window's user data), and a window made someone's child is made
// top-level again.
#include "platform/window_host.h"

#include <windows.h>
#include <process.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <string>

#include "platform/win32/error_text.h"
#include "platform/win32/wide_text.h"

namespace velmora::platform {

namespace {

using win32::describeLastError;
using win32::wideCopy;

// Asks the window thread to destroy its window. Acted on only while a stop is requested,
// so another process that posts this number achieves nothing.
constexpr UINT stopMessage = WM_APP + 0x3FF0;
// Asks the window thread to make its window top-level again; posted by the window itself.
constexpr UINT restoreTopLevelMessage = WM_APP + 0x3FF1;


}  // namespace

struct WindowThread {
  std::wstring className;
  std::wstring title;
  WindowHooks hooks;
  HANDLE started = nullptr;  // set once the window exists or creation failed
  HANDLE stopped = nullptr;  // set once the window thread has left its loop
  HWND window = nullptr;     // written before `started` is set
  // Window thread only: CreateWindowExW has returned, so every creation message from now on
  // comes from somewhere else.
  bool created = false;
  std::string failure;       // why no window was made, when not for an existing one; written
                             // before `started` is set, like `window`
  std::atomic<bool> stopRequested{false};
};

namespace {

// The window thread's record; the window procedure runs on that thread only. The hooks'
// context lives here, not in the window's user data or creation data, which any process
// of the desktop can write or send.
thread_local WindowThread* currentThread = nullptr;

void closeEvents(WindowThread& thread) {
  if (thread.started) CloseHandle(thread.started);
  if (thread.stopped) CloseHandle(thread.stopped);
}

bool isTopLevel(HWND window) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) == 0 &&
         GetAncestor(window, GA_PARENT) == GetDesktopWindow();
}

// The messages by which another process could change what senders find the window by or
// end it. Answered here, never passed on; none for every other message.
std::optional<LRESULT> guardWindow(WindowThread& thread, HWND window, UINT message) {
  // Sent from another thread or process, not by this thread's own calls.
  const bool foreign = InSendMessage() != FALSE;
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
      // Creation data names nothing the window uses, and creation happens once.
      if (thread.created || foreign) return 0;
      return std::nullopt;
    case WM_SETTEXT:
      // The title is what senders find the window by; nothing renames it.
      if (thread.created || foreign) return FALSE;
      return std::nullopt;
    case WM_CLOSE:
      // The default procedure would destroy the window.
      return 0;
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGED:
      // A window made another's child is no longer found by FindWindowW: put it back once
      // this message is done with.
      if (thread.created && !thread.stopRequested.load() && !isTopLevel(window)) {
        PostMessageW(window, restoreTopLevelMessage, 0, 0);
      }
      return std::nullopt;
    case restoreTopLevelMessage:
      if (!isTopLevel(window)) {
        SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~WS_CHILD);
        SetParent(window, nullptr);
      }
      return 0;
    case stopMessage:
      if (thread.stopRequested.load()) {
        DestroyWindow(window);
        return 0;
      }
      return std::nullopt;
    case WM_DESTROY:
      // Only the stop destroys the window, and only its WM_DESTROY ends the loop; one sent
      // by another process destroys nothing.
      if (thread.stopRequested.load()) PostQuitMessage(0);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowThread* thread = currentThread;
  if (thread == nullptr || (thread->window != nullptr && thread->window != window)) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (const std::optional<LRESULT> guarded = guardWindow(*thread, window, message)) {
    return *guarded;
  }

  WindowMessage delivered;
  delivered.message = message;
  delivered.wParam = static_cast<std::uint32_t>(wParam);
  delivered.lParam = static_cast<std::uint32_t>(lParam);
  CopyData copyData;
  bool overLimit = false;
  if (message == WM_COPYDATA && lParam != 0) {
    const auto* sent = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    copyData.dwData = static_cast<std::uint32_t>(sent->dwData);
    copyData.data = sent->lpData;
    copyData.size = sent->cbData;
    delivered.copyData = &copyData;
    overLimit = thread->hooks.copyDataLimit != nullptr &&
                copyData.size > thread->hooks.copyDataLimit(delivered.wParam);
  }
  std::optional<std::intptr_t> answer;
  if (overLimit) {
    answer = FALSE;
  } else {
    answer = thread->hooks.procedure(thread->hooks.context, delivered);
  }
  const LRESULT result = answer ? static_cast<LRESULT>(*answer)
                                : DefWindowProcW(window, message, wParam, lParam);
  // The message is handled and its data no longer needed: a sender in another thread
  // gets its answer now, before the idle work, which it need not wait for.
  if ((InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND) {
    ReplyMessage(result);
  }
  if (thread->hooks.idle != nullptr) thread->hooks.idle(thread->hooks.context);
  return result;
}

// Looks for the window and creates ours if there is none, as one step across the session.
HWND createWindowOnce(WindowThread& thread, HINSTANCE instance) {
  const std::wstring lockName = L"Local\\" + thread.className;
  HANDLE lock = CreateMutexW(nullptr, FALSE, lockName.c_str());
  if (lock == nullptr) {
    thread.failure = describeLastError("cannot make the creation mutex");
    return nullptr;
  }
  HWND window = nullptr;
  const DWORD waited = WaitForSingleObject(
      lock, static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(
                thread.hooks.timeouts.creationLockWait.count(), 0, INFINITE - 1)));
  // An abandoned lock is ours all the same: its holder ended without creating anything
  // that could outlive it. A lock held past the wait is gone on without.
  const bool owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  if (owned || waited == WAIT_TIMEOUT) {
    if (FindWindowW(thread.className.c_str(), thread.title.c_str()) == nullptr) {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = hostWindowProc;
      windowClass.hInstance = instance;
      windowClass.lpszClassName = thread.className.c_str();
      // A class of this name that the process registered before serves as well.
      RegisterClassExW(&windowClass);
      window = CreateWindowExW(0, thread.className.c_str(), thread.title.c_str(), 0,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               nullptr, nullptr, instance, nullptr);
      if (window == nullptr) {
        thread.failure = describeLastError("cannot create the window");
      } else {
        // An app run as administrator still hears the senders of the user's own session
        // (a browser's agent runs at medium integrity). Windows 7 has the call; where it
        // fails, nothing is lost that a process of the same integrity would send.
        ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
        for (const std::uint32_t message : thread.hooks.senderMessages) {
          ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
        }
      }
    }
    if (owned) ReleaseMutex(lock);
  } else {
    thread.failure = describeLastError("cannot wait for the creation mutex");
  }
  CloseHandle(lock);
  return window;
}

unsigned __stdcall windowThreadMain(void* argument) {
  WindowThread& thread = *static_cast<WindowThread*>(argument);
  currentThread = &thread;
  // The executable's handle, not this library's: the class belongs to the process.
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  thread.window = createWindowOnce(thread, instance);
  thread.created = true;
  if (thread.window == nullptr) {
    currentThread = nullptr;
    // The runtime thread frees the record once it sees `started`.
    SetEvent(thread.started);
    return 0;
  }
  SetEvent(thread.started);

  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) break;
    // WM_QUIT: the loop's end once a stop is under way; posted by anyone else, nothing.
    if (got == 0) {
      if (thread.stopRequested.load()) break;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A stop whose loop ended early (a foreign WM_QUIT came first) still takes the window,
  // so that nobody finds a window that no loop serves.
  if (IsWindow(thread.window)) DestroyWindow(thread.window);
  UnregisterClassW(thread.className.c_str(), instance);
  currentThread = nullptr;
  // The record is the runtime thread's again from here on.
  SetEvent(thread.stopped);
  return 0;
}

}  // namespace

bool findWindow(std::u16string_view className, std::u16string_view title) {
  return FindWindowW(wideCopy(className).c_str(), wideCopy(title).c_str()) != nullptr;
}

WindowThread* startWindowThread(std::u16string_view className, std::u16string_view title,
                                const WindowHooks& hooks, WindowHandle* createdWindow,
                                std::string* failure) {
  *createdWindow = 0;
  auto* thread = new (std::nothrow) WindowThread;
  if (thread == nullptr) {
    if (failure) *failure = "out of memory";
    return nullptr;
  }
  thread->className = wideCopy(className);
  thread->title = wideCopy(title);
  thread->hooks = hooks;
  thread->started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread->stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (thread->started == nullptr || thread->stopped == nullptr) {
    if (failure) *failure = describeLastError("cannot make an event");
    closeEvents(*thread);
    delete thread;
    return nullptr;
  }
  // Nobody joins the thread: its handle is closed at once, and the events say how far it is.
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, windowThreadMain, thread, 0, nullptr);
  if (handle == 0) {
    if (failure) *failure = "cannot start the window thread";
    closeEvents(*thread);
    delete thread;
    return nullptr;
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  WaitForSingleObject(thread->started, INFINITE);
  if (thread->window == nullptr) {
    if (failure) *failure = thread->failure;
    closeEvents(*thread);
    delete thread;
    return nullptr;
  }
  *createdWindow = reinterpret_cast<WindowHandle>(thread->window);
  return thread;
}

void stopWindowThread(WindowThread* thread) {
  thread->stopRequested.store(true);
  // When the post fails the window is gone already, and its thread has left the loop or
  // is leaving it.
  PostMessageW(thread->window, stopMessage, 0, 0);
  WaitForSingleObject(thread->stopped, INFINITE);
  closeEvents(*thread);
  delete thread;
}

}  // namespace velmora::platform
