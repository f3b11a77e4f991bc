# The sender reads its task-list descriptions with nlohmann-json (header-only; Debian's
# nlohmann-json3-dev, or NLOHMANN_JSON_INCLUDE_DIR naming the folder that holds nlohmann/).
# A cross-compiler does not search the build machine's /usr/include, and must not (its
# other headers are the wrong platform's), so the build gives it a folder of its own that
# holds only nlohmann/.
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT NLOHMANN_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "No nlohmann/json.hpp: install nlohmann-json3-dev "
                      "(or set NLOHMANN_JSON_INCLUDE_DIR to the folder that holds nlohmann/)")
endif()
if(CMAKE_CROSSCOMPILING)
  set(VELMORA_SENDER_INCLUDE "${CMAKE_BINARY_DIR}/sender-include")
  file(MAKE_DIRECTORY "${VELMORA_SENDER_INCLUDE}")
  file(CREATE_LINK "${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" "${VELMORA_SENDER_INCLUDE}/nlohmann"
       COPY_ON_ERROR SYMBOLIC)
else()
  set(VELMORA_SENDER_INCLUDE "${NLOHMANN_JSON_INCLUDE_DIR}")
endif()
target_include_directories(velmora-send SYSTEM PRIVATE "${VELMORA_SENDER_INCLUDE}")
