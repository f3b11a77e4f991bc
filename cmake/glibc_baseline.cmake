# VELMORA_GLIBC_BASELINE: the Linux module that the prebuilds ship, with libstdc++ and
# libgcc inside and no glibc symbol newer than 2.17 (src/platform/posix/glibc_baseline.c
# says how), and a sender linked fully statically, which needs no C library on the
# machine at all. Include it once the module and the sender targets exist.
option(VELMORA_GLIBC_BASELINE "Link for glibc 2.17 and later (the Linux prebuild)" OFF)
if(NOT VELMORA_GLIBC_BASELINE OR WIN32 OR APPLE)
  return()
endif()
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  message(FATAL_ERROR "VELMORA_GLIBC_BASELINE knows the old symbol versions of x86-64 only")
endif()

set(VELMORA_GLIBC_WRAPPED
  pthread_create pthread_detach pthread_join pthread_once pthread_key_create
  pthread_key_delete pthread_getspecific pthread_setspecific __pthread_key_create
  pthread_sigmask shm_open shm_unlink stat fstat lstat fstatat)
set(VELMORA_GLIBC_WRAP_OPTIONS "")
foreach(name IN LISTS VELMORA_GLIBC_WRAPPED)
  list(APPEND VELMORA_GLIBC_WRAP_OPTIONS "-Wl,--wrap=${name}")
endforeach()

target_sources(VelmoraNewTask PRIVATE "${CMAKE_SOURCE_DIR}/src/platform/posix/glibc_baseline.c")
# An older glibc keeps the pthread and shm functions in these two: name them, so they are
# loaded whatever the host links.
target_link_options(VelmoraNewTask PRIVATE
  -static-libstdc++ -static-libgcc ${VELMORA_GLIBC_WRAP_OPTIONS}
  -Wl,--no-as-needed -l:libpthread.so.0 -l:librt.so.1 -Wl,--as-needed)

target_link_options(velmora-send PRIVATE -static)
