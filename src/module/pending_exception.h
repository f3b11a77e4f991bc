// Dropping a script error that the module's own engine calls left pending: the module
// throws nothing to its callers, and a pending error would fail every later call.
#pragma once

#include <node_api.h>

namespace velmora {

inline void clearPendingException(napi_env env) {
  bool pending = false;
  napi_value ignored = nullptr;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

}  // namespace velmora
