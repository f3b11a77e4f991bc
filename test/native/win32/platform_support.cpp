#include "platform_support.h"

#include <windows.h>

#include <string>
#include <vector>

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

// The address space of a 32-bit process: every free region reserved, largest first. A
// 64-bit one has too much of it to be filled, and Windows has no small limit on handles
// to be brought to: neither can be held there.
struct Shortage::State {
  std::vector<void*> reserved;
  bool held = false;
};

Shortage::Shortage(Resource resource) : state_(std::make_unique<State>()) {
  if (resource != Resource::addressSpace || sizeof(void*) != 4) return;
  state_->reserved.reserve(1 << 16);
  for (SIZE_T size = SIZE_T{1} << 30; size >= (64u << 10); size /= 2) {
    while (state_->reserved.size() < state_->reserved.capacity()) {
      void* region = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
      if (region == nullptr) break;
      state_->reserved.push_back(region);
    }
  }
  state_->held = !state_->reserved.empty();
}

Shortage::~Shortage() { release(); }

bool Shortage::held() const { return state_->held; }

void Shortage::release() {
  for (void* region : state_->reserved) VirtualFree(region, 0, MEM_RELEASE);
  state_->reserved.clear();
  state_->held = false;
}

// Wine's section objects keep their size in whole pages only, and report that.
bool sectionSizesInPages() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace velmora::testing
