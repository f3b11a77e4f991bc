# The module exports one symbol of its own and takes Node-API from the process that loads it.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/win32_module_linking.cmake)
else()
  # -z now: a runtime that lacks a Node-API function the module uses fails the load with
  # an Error naming it, rather than ending the process at the first call.
  target_link_options(VelmoraNewTask PRIVATE
    "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/module_exports.map" "-Wl,-z,now")
  set_property(TARGET VelmoraNewTask APPEND PROPERTY LINK_DEPENDS
    "${CMAKE_SOURCE_DIR}/cmake/module_exports.map")
endif()
