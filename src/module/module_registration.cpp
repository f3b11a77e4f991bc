// The module record and its registration while the runtime loads the file.
#include <mutex>

#include "module/script_interface.h"
#include "platform/module_export.h"

namespace velmora {

namespace {

// The module serves one runtime environment at a time (the process has one window and one
// set of callbacks): the first that loads it, until that one ends. Environments of worker
// threads load it on their own threads, so the owner is guarded.
std::mutex ownerLock;
napi_env owner = nullptr;

constexpr char inUseMessage[] =
    "VelmoraNewTask is in use by another runtime environment of this process (the main "
    "thread or a worker thread); it serves only the environment that loaded it first, until "
    "that one ends";

void teardownAtExit(void* arg) {
  const auto env = static_cast<napi_env>(arg);
  teardownBridge(env, BridgeState::instance(), ScriptState::instance());
  std::lock_guard<std::mutex> guard(ownerLock);
  if (owner == env) owner = nullptr;
}

// Whether `env` owns the module, making it the owner if there is none.
bool claimOwnership(napi_env env, bool& first) {
  std::lock_guard<std::mutex> guard(ownerLock);
  first = owner == nullptr;
  if (first) owner = env;
  return owner == env;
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
  bool first = false;
  if (!claimOwnership(env, first)) {
    napi_throw_error(env, nullptr, inUseMessage);
    return nullptr;
  }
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
  // The owner's hook is added once, when it claims the module; loading the file again in
  // the same environment adds none.
  if (first) napi_add_env_cleanup_hook(env, teardownAtExit, env);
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
