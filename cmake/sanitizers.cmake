# VELMORA_SANITIZE builds every target under a sanitizer, for the checks in scripts/sanitize.sh:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer; undefined behaviour aborts
#   thread   ThreadSanitizer
# Each wants a build folder of its own. A module built this way needs the sanitizer's runtime
# preloaded into the process that loads it.
set(VELMORA_SANITIZE "" CACHE STRING "Sanitizer for every target: empty, address or thread")
set_property(CACHE VELMORA_SANITIZE PROPERTY STRINGS "" address thread)

if(VELMORA_SANITIZE STREQUAL "")
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  message(FATAL_ERROR "VELMORA_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
endif()

if(VELMORA_SANITIZE STREQUAL "address")
  set(VELMORA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(VELMORA_SANITIZE STREQUAL "thread")
  set(VELMORA_SANITIZE_FLAGS -fsanitize=thread)
else()
  message(FATAL_ERROR "VELMORA_SANITIZE is address or thread, not \"${VELMORA_SANITIZE}\"")
endif()

# Whole stacks in the reports.
add_compile_options(${VELMORA_SANITIZE_FLAGS} -fno-omit-frame-pointer)
add_link_options(${VELMORA_SANITIZE_FLAGS})
