// Another process that tries to change the background window: the way a hostile or buggy
// program of the same desktop could. Usage: window-tamper ACTION, where ACTION is one of
// settext, nccreate, create, userdata-zero, userdata-shift, parent. Exits 0 once it has done
// what it could (the window's answers do not matter), 2 when there is no window to tamper
// with.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr wchar_t className[] = L"VelmoraNodeBKWindow";
constexpr wchar_t title[] = L"velmoranode_backwnd{D8C27659-F475-42CB-AA7D-13C6D3E05E98}";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window-tamper ACTION\n");
    return 64;
  }
  const char* action = argv[1];
  HWND window = FindWindowW(className, title);
  if (window == nullptr) return 2;
  DWORD_PTR answer = 0;
  const auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_BLOCK, 5000, &answer);
  };
  if (std::strcmp(action, "settext") == 0) {
    SetWindowTextW(window, L"renamed");
  } else if (std::strcmp(action, "nccreate") == 0 || std::strcmp(action, "create") == 0) {
    CREATESTRUCTW create{};
    create.lpszName = L"renamed";
    create.lpszClass = className;
    create.lpCreateParams = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x40));
    send(std::strcmp(action, "create") == 0 ? WM_CREATE : WM_NCCREATE, 0,
         reinterpret_cast<LPARAM>(&create));
  } else if (std::strcmp(action, "userdata-zero") == 0) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  } else if (std::strcmp(action, "userdata-shift") == 0) {
    const LONG_PTR now = GetWindowLongPtrW(window, GWLP_USERDATA);
    SetWindowLongPtrW(window, GWLP_USERDATA, now + 0x40);
  } else if (std::strcmp(action, "parent") == 0) {
    HWND parent = CreateWindowExW(0, L"STATIC", L"tamper-parent", 0, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    SetParent(window, parent);
    // The window puts itself back once it has seen the change; give it the moment.
    Sleep(300);
  } else {
    std::fprintf(stderr, "window-tamper: unknown action %s\n", action);
    return 64;
  }
  return 0;
}
