/* velmora-bench-win32-sender: hands over links with SendMessageW back to back, each send
 * waiting for SendMessageW to return, and prints when it began and ended.
 *
 *   velmora-bench-win32-sender --count N [--sender S] [--class NAME --title TITLE]
 *
 * Every hand-off is WM_COPYDATA kind 1 (in wParam and dwData, as velmora-send sends it) with
 * the link of bench/handoff.h as UTF-16, its time digits stamped just before the send: the
 * same bytes whatever window takes them. The window is the module's unless --class and
 * --title name another (the limit receiver's). The result is one JSON line; times are
 * nanoseconds of the performance counter. */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "handoff.h"
#include "win32_bench.h"

static int fail(const char* what) {
  fprintf(stderr, "velmora-bench-win32-sender: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  const char* className = "VelmoraNodeBKWindow";
  const char* title = "velmoranode_backwnd{D8C27659-F475-42CB-AA7D-13C6D3E05E98}";
  unsigned long count = 0;
  unsigned long sender = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* arg = argv[i];
    const char* value = argv[i + 1];
    if (strcmp(arg, "--count") == 0) {
      count = strtoul(value, NULL, 10);
    } else if (strcmp(arg, "--sender") == 0) {
      sender = strtoul(value, NULL, 10);
    } else if (strcmp(arg, "--class") == 0) {
      className = value;
    } else if (strcmp(arg, "--title") == 0) {
      title = value;
    } else {
      return fail("unknown option");
    }
  }
  if (argc % 2 == 0 || count == 0 || sender > 999) {
    return fail("usage: --count N [--sender S<1000] [--class NAME --title TITLE]");
  }
  wchar_t* wideClass = widen(className);
  wchar_t* wideTitle = widen(title);
  if (wideClass == NULL || wideTitle == NULL) return fail("out of memory");
  const HWND window = FindWindowW(wideClass, wideTitle);
  if (window == NULL) return fail("no such window");

  wchar_t link[HANDOFF_LINK_LENGTH];
  char narrow[HANDOFF_LINK_LENGTH + 1];
  COPYDATASTRUCT block;
  block.dwData = 1;
  block.cbData = (DWORD)sizeof link;
  block.lpData = link;
  const uint64_t start = win32_now_ns();
  for (unsigned long n = 0; n < count; ++n) {
    handoff_link(narrow, (uint32_t)sender, (uint32_t)n, 0);
    for (size_t i = 0; i < HANDOFF_LINK_LENGTH; ++i) link[i] = (wchar_t)narrow[i];
    uint64_t time = win32_now_ns();
    for (int d = 19; d >= 0; --d) {
      link[HANDOFF_TIME_OFFSET + d] = (wchar_t)(L'0' + time % 10);
      time /= 10;
    }
    SetLastError(ERROR_SUCCESS);
    SendMessageW(window, WM_COPYDATA, 1, (LPARAM)&block);
    if (GetLastError() == ERROR_INVALID_WINDOW_HANDLE) return fail("the window went away");
  }
  const uint64_t end = win32_now_ns();
  printf("{\"sender\":%lu,\"count\":%lu,\"start\":\"%llu\",\"end\":\"%llu\"}\n", sender, count,
         (unsigned long long)start, (unsigned long long)end);
  return 0;
}
