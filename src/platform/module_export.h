// The module's load-time initializer, which is also its one exported symbol.
//
//   static void registerSomething(void) { ... }
//   VELMORA_MODULE_INITIALIZER(slotName, registerSomething);
//
// defines `slotName`, a constant pointer to the function with C linkage. The pointer is the
// library's only export of its own, and it sits in the table of static initializers that
// runs while the file is loaded (ELF: .init_array, run by the dynamic loader; Windows:
// .CRT$XCU, run by the C runtime's DLL start-up), so the function runs then. It runs under
// the loader's lock: it should register the module record and do nothing else.
#pragma once

#if defined(_WIN32)
#include "platform/win32/module_export.h"
#else
#define VELMORA_INITIALIZER_SLOT \
  __attribute__((visibility("default"), used, section(".init_array")))
#define VELMORA_INITIALIZER_CALL
#endif

#define VELMORA_MODULE_INITIALIZER(slot, function) \
  extern "C" VELMORA_INITIALIZER_SLOT void(VELMORA_INITIALIZER_CALL* const slot)(void) = function
