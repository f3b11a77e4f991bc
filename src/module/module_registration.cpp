// The module record and its registration while the runtime loads the file.
#include "module/script_interface.h"
#include "platform/module_export.h"

namespace velmora {

namespace {

void teardownAtExit(void* arg) {
  teardownBridge(static_cast<napi_env>(arg), BridgeState::instance());
}

struct ExportedFunction {
  const char* name;
  napi_callback function;
};

constexpr ExportedFunction exportedFunctions[] = {
    {"initNodeBKWindow", initNodeBKWindow},
    {"uninitNodeBKWindow", uninitNodeBKWindow},
    {"setNewTaskCallback", setNewTaskCallback},
    {"setRightClickCallback", setRightClickCallback},
    {"setCommandLineCallback", setCommandLineCallback},
};

napi_value registerExports(napi_env env, napi_value exports) {
  for (const ExportedFunction& entry : exportedFunctions) {
    napi_handle_scope scope = nullptr;
    napi_open_handle_scope(env, &scope);
    napi_value function = nullptr;
    if (napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.function, nullptr,
                             &function) == napi_ok) {
      napi_set_named_property(env, exports, entry.name, function);
    }
    napi_close_handle_scope(env, scope);
  }
  static bool teardownAdded = false;
  if (!teardownAdded) {
    teardownAdded = true;
    napi_add_env_cleanup_hook(env, teardownAtExit, env);
  }
  return exports;
}

napi_module moduleRecord = {
    NAPI_MODULE_VERSION,
    0,
    "VelmoraNewTask.cpp",
    registerExports,
    "VelmoraNewTask",
    nullptr,
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

}  // namespace velmora

static void registerModuleRecord(void) { napi_module_register(&velmora::moduleRecord); }

VELMORA_MODULE_INITIALIZER(_register_VelmoraNewTask_, registerModuleRecord);
