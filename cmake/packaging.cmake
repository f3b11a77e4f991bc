# How the package finds and ships the builds. Include it once the module and the sender
# targets exist.

# node-gyp-build, the package's loader, takes build/Release/*.node before any prebuild:
# a copy there lets a developer's (or a source) build win.
add_custom_command(TARGET VelmoraNewTask POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/Release"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:VelmoraNewTask>"
          "${CMAKE_BINARY_DIR}/Release/VelmoraNewTask.node"
  VERBATIM)

# `velmora-send --version` prints the package's version.
file(READ "${CMAKE_SOURCE_DIR}/package.json" VELMORA_PACKAGE_JSON)
string(JSON VELMORA_PACKAGE_VERSION GET "${VELMORA_PACKAGE_JSON}" version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/package.json")
set_property(SOURCE "${CMAKE_SOURCE_DIR}/tools/velmora_send.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "VELMORA_PACKAGE_VERSION=\"${VELMORA_PACKAGE_VERSION}\"")

# The package check's host that keeps Node-API in a DLL (test/package/dll_host).
option(VELMORA_DLL_HOST "Build the package check's Node-DLL host (Windows)" ${VELMORA_TESTS})
if(WIN32 AND VELMORA_DLL_HOST)
  add_subdirectory("${CMAKE_SOURCE_DIR}/test/package/dll_host"
                   "${CMAKE_BINARY_DIR}/test/package/dll_host")
endif()
