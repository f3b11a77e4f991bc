// Just enough of Node-API for the module's registration, exported from a DLL. It records
// what the module asked of it, so that dll_host.exe can tell that the calls came here.
// Every other Node-API function is a stub that fails (<variant>_stubs.cpp, which CMake makes
// from node_api.def), so the module finds all it imports; libnode_old.dll lacks one, as an
// older runtime does.
#include <node_api.h>

#include <cstring>
#include <string>

namespace {

napi_module* registered = nullptr;
std::string createdFunctions;  // the names, each followed by a space
int cleanupHooks = 0;
std::string thrownError;
int openScopes = 0;

// Stand-ins: the module only passes these along.
int fakeEnvironment = 0;
int fakeValue = 0;

}  // namespace

extern "C" {

NAPI_EXTERN void NAPI_CDECL napi_module_register(napi_module* module) { registered = module; }

NAPI_EXTERN napi_status NAPI_CDECL napi_open_handle_scope(napi_env, napi_handle_scope* result) {
  ++openScopes;
  *result = reinterpret_cast<napi_handle_scope>(&fakeValue);
  return napi_ok;
}

NAPI_EXTERN napi_status NAPI_CDECL napi_close_handle_scope(napi_env, napi_handle_scope) {
  --openScopes;
  return napi_ok;
}

NAPI_EXTERN napi_status NAPI_CDECL napi_create_function(napi_env, const char* name, size_t,
                                                        napi_callback, void*,
                                                        napi_value* result) {
  createdFunctions += std::string(name) + " ";
  *result = reinterpret_cast<napi_value>(&fakeValue);
  return napi_ok;
}

NAPI_EXTERN napi_status NAPI_CDECL napi_set_named_property(napi_env, napi_value, const char*,
                                                           napi_value) {
  return napi_ok;
}

NAPI_EXTERN napi_status NAPI_CDECL napi_throw_error(napi_env, const char* code, const char* message) {
  thrownError = std::string(code ? code : "") + ": " + (message ? message : "");
  return napi_ok;
}

NAPI_EXTERN napi_status NAPI_CDECL napi_add_env_cleanup_hook(node_api_basic_env, napi_cleanup_hook,
                                                             void*) {
  ++cleanupHooks;
  return napi_ok;
}

// For dll_host.exe: runs the registered module's initializer against the stand-ins and
// writes what happened into `report` (the module's name, then the functions it made).
// The result is 0 when the module registered here, and made its exports through here.
__declspec(dllexport) int fakeNodeInitialize(char* report, size_t size) {
  std::string text;
  if (registered == nullptr || registered->nm_register_func == nullptr) {
    text = "no module registered with this DLL";
  } else {
    napi_env env = reinterpret_cast<napi_env>(&fakeEnvironment);
    registered->nm_register_func(env, reinterpret_cast<napi_value>(&fakeValue));
    text = std::string("module ") + (registered->nm_modname ? registered->nm_modname : "?") +
           ", functions " + createdFunctions + "cleanup hooks " + std::to_string(cleanupHooks) +
           ", scopes left open " + std::to_string(openScopes);
    if (!thrownError.empty()) text += ", threw " + thrownError;
  }
  std::strncpy(report, text.c_str(), size - 1);
  report[size - 1] = '\0';
  return registered != nullptr && !createdFunctions.empty() && openScopes == 0 &&
                 thrownError.empty()
             ? 0
             : 1;
}

}  // extern "C"
