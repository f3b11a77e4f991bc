// How the module's one exported symbol is declared: a data export that is also the slot in
// the library's table of static initializers, so the loader runs it while loading the file.
#pragma once

#if defined(_WIN32)
#include "platform/win32/module_export.h"
#else
#define VELMORA_STATIC_INITIALIZER_SLOT \
  __attribute__((visibility("default"), used, section(".init_array")))
#endif
