# The module exports one symbol of its own and takes Node-API from the process that loads it.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/win32_module_linking.cmake)
else()
  target_link_options(VelmoraNewTask PRIVATE
    "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/module_exports.map")
  set_property(TARGET VelmoraNewTask APPEND PROPERTY LINK_DEPENDS
    "${CMAKE_SOURCE_DIR}/cmake/module_exports.map")
endif()
