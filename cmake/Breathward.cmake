# What every target of the project states for itself: headers by their path from the
# repository root, the warnings, and the sanitizers of a BW_SANITIZE build. Also read by the
# aarch64 project (scripts/cross-aarch64), whose own source folder is not the root.
include_guard(GLOBAL)
get_filename_component(BW_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
option(BW_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)

# Before any option of the target's own, so that test code's -Og still overrides the
# sanitizer build's -O1.
function(bw_target target)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "LIBRARY$")
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${BW_SOURCE_ROOT}>)
  else()
    target_include_directories(${target} PRIVATE ${BW_SOURCE_ROOT})
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(BW_SANITIZE)
    # Light optimisation and line tables only: at -O2 with full debug information the
    # instrumented build took three times as long, for the same checks.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -O1 -g1)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# bw_add_library(name SHARED|STATIC source...)
# A shared library exports only what its headers mark (BW_EXPORT of platform/core/Export.h,
# SENSING_EXPORT of libSensing), and carries the project's version.
function(bw_add_library name type)
  add_library(${name} ${type} ${ARGN})
  bw_target(${name})
  if(type STREQUAL "SHARED")
    set_target_properties(${name} PROPERTIES
      C_VISIBILITY_PRESET hidden
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endfunction()

# bw_add_executable(name source...)
function(bw_add_executable name)
  add_executable(${name} ${ARGN})
  bw_target(${name})
endfunction()
