// Built into the Windows module only (see win32_module_linking.cmake).
//
// The module takes Node-API from "node.exe" through a delay-load import library. The
// first call of a Node-API function asks this hook for that library, and the hook
// answers with the module of this process that holds Node-API:
//   - the executable that loaded the module, whatever its file is named, when it exports
//     Node-API (node.exe, Electron, a renamed copy of either), so no second node.exe is
//     ever loaded from disk;
//   - otherwise a Node DLL the process has loaded already: node.dll, libnode.dll (Node
//     built as a shared library) or nw.dll (NW.js keeps Node in a DLL of its own).
// Nothing is loaded from disk here: the host that runs the module has its Node loaded.
#include <windows.h>

#include <delayimp.h>
#include <string.h>

namespace {

// Every Node-API host has it: the module calls it first, while the runtime loads the file.
constexpr const char* probeFunction = "napi_module_register";

bool exportsNodeApi(HMODULE module) {
  return module != nullptr && GetProcAddress(module, probeFunction) != nullptr;
}

HMODULE nodeApiModule() {
  HMODULE executable = GetModuleHandleW(nullptr);
  if (exportsNodeApi(executable)) return executable;
  static const wchar_t* const nodeLibraries[] = {L"node.dll", L"libnode.dll", L"nw.dll"};
  for (const wchar_t* name : nodeLibraries) {
    HMODULE library = GetModuleHandleW(name);
    if (exportsNodeApi(library)) return library;
  }
  // No Node-API anywhere: the call fails as a missing import, as it would have anyway.
  return executable;
}

FARPROC WINAPI bindNodeApiToHost(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
    return nullptr;
  }
  if (_stricmp(info->szDll, "node.exe") != 0) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(nodeApiModule());
}

}  // namespace

// Replaces the runtime's empty hook: the delay-load helper reads this variable.
PfnDliHook __pfnDliNotifyHook2 = bindNodeApiToHost;
