# How the module DLL is linked on Windows (MinGW). Include it after the module target
# `VelmoraNewTask` exists.
#
# Node-API lives in the executable of the host process. The module imports it from
# "node.exe" through a delay-load import library that dlltool makes from
# node-api-headers' list of Node-API names; src/platform/win32/delay_load_hook.cpp binds those
# imports to the executable that loaded the module, whatever its name.
#
# The module exports only what its definitions mark __declspec(dllexport): the
# initializer slot of src/platform/win32/module_export.h. The toolchain file links
# the C and C++ runtimes statically and turns automatic exports off.

find_program(VELMORA_DLLTOOL
  NAMES ${CMAKE_DLLTOOL} ${VELMORA_MINGW_TRIPLE}-dlltool i686-w64-mingw32-dlltool dlltool
  REQUIRED)

set(VELMORA_NODE_API_DEF "${NODE_API_HEADERS_DIR}/def/node_api.def")
if(NOT EXISTS "${VELMORA_NODE_API_DEF}")
  message(FATAL_ERROR "No ${VELMORA_NODE_API_DEF}: run npm install first "
                      "(or set NODE_API_HEADERS_DIR to the node-api-headers package)")
endif()
set(VELMORA_NODE_API_IMPORTS "${CMAKE_CURRENT_BINARY_DIR}/libnode_api_delayed.a")

add_custom_command(
  OUTPUT "${VELMORA_NODE_API_IMPORTS}"
  COMMAND "${VELMORA_DLLTOOL}" --input-def "${VELMORA_NODE_API_DEF}"
          --dllname node.exe --output-delaylib "${VELMORA_NODE_API_IMPORTS}"
  DEPENDS "${VELMORA_NODE_API_DEF}"
  COMMENT "Making the delay-load import library of Node-API"
  VERBATIM)
add_custom_target(velmora_node_api_imports DEPENDS "${VELMORA_NODE_API_IMPORTS}")
add_dependencies(VelmoraNewTask velmora_node_api_imports)

# The hook is an object of the module itself: from a static library the linker would
# take the runtime's empty hook instead.
target_sources(VelmoraNewTask PRIVATE "${CMAKE_SOURCE_DIR}/src/platform/win32/delay_load_hook.cpp")
target_link_libraries(VelmoraNewTask PRIVATE "${VELMORA_NODE_API_IMPORTS}")
