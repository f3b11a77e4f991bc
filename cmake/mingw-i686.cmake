# Cross-build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686).
#   cmake --preset win32      (CMakePresets.json: build-win32/ with this file)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VELMORA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
