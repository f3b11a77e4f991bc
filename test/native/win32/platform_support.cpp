#include "platform_support.h"

#include <windows.h>

#include <string>

namespace velmora::testing {

// The creation lock is a named mutex of the session.
struct HeldLock::Lock {
  HANDLE held = nullptr;
};

HeldLock::HeldLock(const Identity& id) : lock_(std::make_unique<Lock>()) {
  const std::wstring name = L"Local\\" + std::wstring(id.className.begin(), id.className.end());
  lock_->held = CreateMutexW(nullptr, TRUE, name.c_str());
}

HeldLock::~HeldLock() { release(); }

bool HeldLock::held() const { return lock_->held != nullptr; }

void HeldLock::release() {
  if (lock_->held) {
    ReleaseMutex(lock_->held);
    CloseHandle(lock_->held);
  }
  lock_->held = nullptr;
}

// Wine's section objects keep their size in whole pages only, and report that.
bool sectionSizesInPages() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace velmora::testing
