# What the MinGW-w64 cross-builds share. The toolchain file of a target sets
# CMAKE_SYSTEM_PROCESSOR and VELMORA_MINGW_TRIPLE, then includes this one.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: the win32 one of this GCC has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${VELMORA_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 8.1 is the oldest system the Node this runs in supports.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0603 -DWINVER=0x0603 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0603 -DWINVER=0x0603 -DUNICODE -D_UNICODE")

# libgcc, libstdc++ and winpthread go inside every binary, so a DLL or .exe of ours
# imports system DLLs (and the host's Node-API) only. No symbol is exported unless
# its definition says __declspec(dllexport).
set(VELMORA_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VELMORA_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "${VELMORA_MINGW_STATIC_RUNTIME} -Wl,--exclude-all-symbols -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT
    "${VELMORA_MINGW_STATIC_RUNTIME} -Wl,--exclude-all-symbols -Wl,--exclude-libs,ALL")

# Windows programs of the build (tests, sender) run under Wine.
find_program(VELMORA_WINE wine)
if(VELMORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE})
endif()
