/* velmora-bench-win32-limit: the receiving half of the limit pair on Windows, a hidden
 * top-level window like the module's whose procedure does nothing with WM_COPYDATA but
 * return. With bench/win32_sender.c it measures the bare SendMessageW round trip.
 *
 *   velmora-bench-win32-limit --class NAME --title TITLE [--wake before|after]
 *
 * Prints "ready" once the window exists; when its standard input ends it closes the window
 * and prints how many WM_COPYDATA messages came, as one JSON line.
 *
 * --wake is for finding where the module's time goes: each WM_COPYDATA also wakes a second
 * thread that waits on an I/O completion port, the way the module wakes the runtime's loop
 * (one completion packet, unless the last one is still unread), either before the window
 * procedure returns or after ReplyMessage has released the sender. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "win32_bench.h"

static volatile LONG copies = 0;
static HWND window = NULL;

enum wake { wakeNone, wakeBefore, wakeAfter };
static enum wake wakeMode = wakeNone;
static HANDLE port = NULL;
static volatile LONG wakePending = 0;

static void wakeWaiter(void) {
  if (InterlockedExchange(&wakePending, 1) == 0) PostQueuedCompletionStatus(port, 0, 1, NULL);
}

/* The other end of --wake: takes each packet and marks the wake-up as taken, as the
 * runtime's loop does before it runs the delivery. */
static DWORD WINAPI waitForWakes(void* unused) {
  (void)unused;
  OVERLAPPED_ENTRY entries[16];
  ULONG taken = 0;
  while (GetQueuedCompletionStatusEx(port, entries, 16, &taken, INFINITE, FALSE)) {
    InterlockedExchange(&wakePending, 0);
  }
  return 0;
}

static LRESULT CALLBACK limitWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA:
      ++copies;
      if (wakeMode == wakeBefore) wakeWaiter();
      if (wakeMode == wakeAfter) {
        ReplyMessage(TRUE);
        wakeWaiter();
      }
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

/* Reads standard input to its end, then asks the window to close. */
static DWORD WINAPI watchInput(void* unused) {
  (void)unused;
  char buffer[64];
  DWORD got = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &got, NULL) && got > 0) {
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  return 0;
}

int main(int argc, char** argv) {
  const char* className = NULL;
  const char* title = NULL;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--class") == 0) {
      className = argv[i + 1];
    } else if (strcmp(argv[i], "--title") == 0) {
      title = argv[i + 1];
    } else if (strcmp(argv[i], "--wake") == 0) {
      wakeMode = strcmp(argv[i + 1], "after") == 0 ? wakeAfter : wakeBefore;
    }
  }
  if (className == NULL || title == NULL) {
    fprintf(stderr, "velmora-bench-win32-limit: usage: --class NAME --title TITLE\n");
    return 1;
  }
  wchar_t* wideClass = widen(className);
  wchar_t* wideTitle = widen(title);
  if (wideClass == NULL || wideTitle == NULL) return 1;
  const HINSTANCE instance = GetModuleHandleW(NULL);
  WNDCLASSEXW windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = limitWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = wideClass;
  if (RegisterClassExW(&windowClass) == 0) {
    fprintf(stderr, "velmora-bench-win32-limit: cannot register the class\n");
    return 1;
  }
  window = CreateWindowExW(0, wideClass, wideTitle, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
  if (window == NULL) {
    fprintf(stderr, "velmora-bench-win32-limit: cannot create the window\n");
    return 1;
  }
  if (wakeMode != wakeNone) {
    port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
    if (port == NULL || CreateThread(NULL, 0, waitForWakes, NULL, 0, NULL) == NULL) return 1;
  }
  const HANDLE watcher = CreateThread(NULL, 0, watchInput, NULL, 0, NULL);
  if (watcher == NULL) return 1;
  printf("ready\n");
  fflush(stdout);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  printf("{\"messages\":%ld}\n", (long)copies);
  fflush(stdout);
  return 0;
}
