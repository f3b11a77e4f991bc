# The layers' targets. A layer's headers are reached through an include root of its own in the
# build folder, holding only a link to its folder (include-roots/velmora_tasks/tasks ->
# src/tasks), so "tasks/task_record.h" resolves for the targets that link velmora_tasks and
# for no other.

# velmora_include_root(TARGET FOLDER): TARGET and whatever links it see FOLDER (a folder of
# the source tree) under its own name.
function(velmora_include_root target folder)
  get_filename_component(name "${folder}" NAME)
  set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${name}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# velmora_layer_sources(VARIABLE FOLDER): the C++ sources of FOLDER (not of its subfolders). A
# source joins its layer by being put in the layer's folder.
function(velmora_layer_sources variable folder)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  # Linked into the module itself (cmake/win32_module_linking.cmake says why).
  list(FILTER sources EXCLUDE REGEX "/delay_load_hook\\.cpp$")
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# velmora_layer(TARGET FOLDER [SOURCES FOLDER...] [BELOW LAYER...]): a static library of the
# sources of FOLDER (or of the SOURCES folders), which sees FOLDER's headers and those of the
# BELOW layers and of theirs.
function(velmora_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "SOURCES;BELOW")
  if(NOT layer_SOURCES)
    set(layer_SOURCES "${folder}")
  endif()
  set(sources "")
  foreach(sourceFolder IN LISTS layer_SOURCES)
    velmora_layer_sources(found "${sourceFolder}")
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  velmora_include_root(${target} "${folder}")
  target_link_libraries(${target} PUBLIC ${layer_BELOW})
endfunction()
