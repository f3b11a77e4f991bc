# The warnings of this tree's own code. VELMORA_WERROR (on in CI) makes any of them fail the
# build.
set(VELMORA_WARNINGS "")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(VELMORA_WARNINGS -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
  # GCC's instrumentation for a sanitizer makes it see uninitialized values where there are
  # none (in the standard library's std::function, for one).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VELMORA_SANITIZE STREQUAL "")
    list(APPEND VELMORA_WARNINGS -Wno-maybe-uninitialized)
  endif()
  # GCC 12 optimizing std::string's replace sees overlapping copies that cannot happen
  # (-Wrestrict; GCC 13 no longer does).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND VELMORA_WARNINGS -Wno-restrict)
  endif()
  if(VELMORA_WERROR)
    list(APPEND VELMORA_WARNINGS -Werror)
  endif()
endif()

# velmora_warnings_in(FOLDER): the warnings on every compiled target of FOLDER and of its
# subfolders in this source tree. A dependency built from its own sources elsewhere
# (GoogleTest in a cross build) keeps its own flags.
function(velmora_warnings_in folder)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:C,CXX>:${VELMORA_WARNINGS}>")
    endif()
  endforeach()
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${subfolder}" NORMALIZE inTree)
    if(inTree)
      velmora_warnings_in("${subfolder}")
    endif()
  endforeach()
endfunction()
