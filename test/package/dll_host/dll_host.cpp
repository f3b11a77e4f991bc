// dll_host.exe NODE_DLL MODULE: a host that keeps Node-API in a DLL. It loads NODE_DLL (a
// copy of libnode.dll from fake_node.cpp, under the name a test gives it), then the module,
// and asks the DLL what the module did. This executable exports nothing, so the module
// finds its Node-API only when it looks beyond the executable.
//
// Prints the DLL's report; exit 0 when the module registered with the DLL and made its
// functions through it, 1 when not, 2 when a file does not load.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dll_host NODE_DLL MODULE\n");
    return 2;
  }
  HMODULE node = LoadLibraryW(argv[1]);
  if (node == nullptr) {
    std::fprintf(stderr, "dll_host: cannot load %ls (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  // The module registers while it loads, as it does in Node.
  HMODULE module = LoadLibraryW(argv[2]);
  if (module == nullptr) {
    std::fprintf(stderr, "dll_host: cannot load %ls (error %lu)\n", argv[2], GetLastError());
    return 2;
  }
  using Initialize = int (*)(char*, size_t);
  // Through void*: a FARPROC converts to any function type only that way without a warning.
  auto initialize = reinterpret_cast<Initialize>(
      reinterpret_cast<void*>(GetProcAddress(node, "fakeNodeInitialize")));
  if (initialize == nullptr) {
    std::fprintf(stderr, "dll_host: %ls is not the test's Node DLL\n", argv[1]);
    return 2;
  }
  char report[1024];
  const int result = initialize(report, sizeof report);
  std::printf("%s\n", report);
  return result;
}
