# System libraries of the platform layer.
if(WIN32)
  # user32: the window; shell32: the command line split into arguments.
  target_link_libraries(velmora_platform PUBLIC ws2_32 shlwapi user32 shell32)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(velmora_platform PUBLIC Threads::Threads)
  if(NOT APPLE)
    target_link_libraries(velmora_platform PUBLIC rt)
  endif()
endif()
