// The initializer slot as the Windows loader sees it (see platform/module_export.h).
//
// The C runtime's DLL start-up calls every pointer between its own __xc_a and __xc_z in
// section .CRT$XCU, in the order of the sections' names; a pointer of ours in .CRT$XCU
// itself runs among the C++ constructors. Marked dllexport, it is the library's only data
// export: the toolchain turns automatic exports off.
#pragma once

#define VELMORA_INITIALIZER_SLOT __declspec(dllexport) __attribute__((section(".CRT$XCU"), used))
#define VELMORA_INITIALIZER_CALL __cdecl
