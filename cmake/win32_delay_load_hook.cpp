// Built into the Windows module only (see win32_module_linking.cmake).
//
// The module takes Node-API from "node.exe" through a delay-load import library. The
// first call of a Node-API function asks this hook for that library, and the hook
// answers with the executable of the process that loaded the module, whatever its file
// is named, so a host built under another name (or a copy of node.exe) serves the
// module its own Node-API, and no second node.exe is ever loaded from disk.
#include <windows.h>

#include <delayimp.h>
#include <string.h>

namespace {

FARPROC WINAPI bindNodeApiToHost(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
    return nullptr;
  }
  if (_stricmp(info->szDll, "node.exe") != 0) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
}

}  // namespace

// Replaces the runtime's empty hook: the delay-load helper reads this variable.
PfnDliHook __pfnDliNotifyHook2 = bindNodeApiToHost;
