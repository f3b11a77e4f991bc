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
//
// The first call binds the library, and the hook checks then, while the runtime still loads
// the file, that the host has every Node-API function the module imports. When one is
// missing (a runtime older than the module's Node-API), the module registers a stand-in in
// place of its own record, whose registration throws an Error naming the function: the
// script's require fails with it. Without the check the first call of the missing function
// would raise the delay-load exception and end the process.
#include <windows.h>

#include <delayimp.h>
#include <node_api.h>
#include <stdio.h>
#include <string.h>

#include <cstdint>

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

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The first function of `descriptor`'s imports that `host` does not export, or null.
const char* firstMissingImport(PCImgDelayDescr descriptor, HMODULE host) {
  auto* const base = reinterpret_cast<const BYTE*>(&__ImageBase);
  // Descriptors hold addresses relative to the image, or (an old format) absolute ones.
  // A thunk's word is as wide as a pointer; the descriptor's own fields are 32 bits.
  const auto at = [&](std::uintptr_t address) -> const BYTE* {
    if (descriptor->grAttrs & dlattrRva) return base + address;
    return reinterpret_cast<const BYTE*>(address);
  };
  if (descriptor == nullptr || descriptor->rvaINT == 0) return nullptr;
  for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(at(descriptor->rvaINT));
       thunk->u1.AddressOfData != 0; ++thunk) {
    if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) continue;
    const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
        at(static_cast<std::uintptr_t>(thunk->u1.AddressOfData)));
    const char* name = reinterpret_cast<const char*>(byName->Name);
    if (host == nullptr || GetProcAddress(host, name) == nullptr) return name;
  }
  return nullptr;
}

// Set once, while the runtime loads the module; plain data, since the hook may run before
// any constructor of this file has.
HMODULE boundHost = nullptr;
bool functionMissing = false;
char refusalMessage[512];

using ThrowError = napi_status(NAPI_CDECL*)(napi_env, const char*, const char*);
using RegisterModule = void(NAPI_CDECL*)(napi_module*);

// Through void*: a FARPROC converts to any function type only that way without a warning.
template <typename Function>
Function hostFunction(const char* name) {
  if (boundHost == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(boundHost, name)));
}

napi_value NAPI_CDECL refuseExports(napi_env env, napi_value) {
  if (const auto throwError = hostFunction<ThrowError>("napi_throw_error")) {
    throwError(env, "VELMORA_NODE_API_MISSING", refusalMessage);
  }
  return nullptr;
}

napi_module refusalRecord = {
    NAPI_MODULE_VERSION, 0, "VelmoraNewTask.cpp", refuseExports, "VelmoraNewTask", nullptr,
    {nullptr, nullptr, nullptr, nullptr},
};

// Stands in for napi_module_register when a function is missing: the host gets the record
// that refuses, and none of the module's code that would call the missing function runs.
void NAPI_CDECL registerRefusal(napi_module*) {
  if (const auto registerModule = hostFunction<RegisterModule>("napi_module_register")) {
    registerModule(&refusalRecord);
  }
}

FARPROC WINAPI bindNodeApiToHost(unsigned notification, PDelayLoadInfo info) {
  if (info == nullptr || info->szDll == nullptr || _stricmp(info->szDll, "node.exe") != 0) {
    return nullptr;
  }
  if (notification == dliNotePreLoadLibrary) {
    boundHost = nodeApiModule();
    if (const char* missing = firstMissingImport(info->pidd, boundHost)) {
      functionMissing = true;
      snprintf(refusalMessage, sizeof refusalMessage,
               "VelmoraNewTask needs the Node-API function %.100s, which this runtime lacks. "
               "It runs on Node 8.17, Node 10.16 or later 10.x, Node 11.8 or later, and "
               "runtimes built on those.", missing);
    }
    return reinterpret_cast<FARPROC>(boundHost);
  }
  if (notification == dliNotePreGetProcAddress && functionMissing &&
      info->dlp.fImportByName && info->dlp.szProcName != nullptr &&
      strcmp(info->dlp.szProcName, "napi_module_register") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(registerRefusal));
  }
  return nullptr;
}

}  // namespace

// Replaces the runtime's empty hook: the delay-load helper reads this variable.
PfnDliHook __pfnDliNotifyHook2 = bindNodeApiToHost;
