# Header-only libraries from Debian live directly in /usr/include. Using that
# directory as an include path would put the host's C library headers in front
# of a cross compiler's own, so each library's folder is linked into a
# directory of its own in the build tree and only that is added.
set(STAGED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/staged_include)

function(stage_header_library target header folder)
  find_path(${target}_ROOT ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${STAGED_INCLUDE_DIR})
  if(NOT EXISTS ${STAGED_INCLUDE_DIR}/${folder})
    file(CREATE_LINK ${${target}_ROOT}/${folder} ${STAGED_INCLUDE_DIR}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${STAGED_INCLUDE_DIR})
endfunction()

stage_header_library(nlohmann_json_headers nlohmann/json.hpp nlohmann)
stage_header_library(dtl_headers dtl/dtl.hpp dtl)

find_package(Threads REQUIRED)

if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest as source too; build it for the target.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its build defines the GTest:: targets.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
