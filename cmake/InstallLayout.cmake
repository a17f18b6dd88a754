# Where an install puts the project's files: programs in bin, libSensing.so in
# the library folder, and the platform layer's shared libraries, which the
# program and libSensing.so share (one run loop, one set of user defaults), in
# lib/breathward, one copy for both, each finding the others through RUNPATH.
include(GNUInstallDirs)
set(bw_private_libdir lib/breathward)

# The project's shared libraries that a target needs, directly or through
# others (static ones are inside it already), apart from those excluded.
function(bw_collect_shared_libraries target out)
  cmake_parse_arguments(C "" "" "EXCLUDE" ${ARGN})
  set(found ${${out}})
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  foreach(link IN LISTS links)
    if(TARGET ${link} AND NOT ${link} IN_LIST found AND NOT ${link} IN_LIST C_EXCLUDE)
      get_target_property(imported ${link} IMPORTED)
      get_target_property(type ${link} TYPE)
      if(NOT imported AND type MATCHES "^(SHARED|STATIC)_LIBRARY$")
        if(type STREQUAL "SHARED_LIBRARY")
          list(APPEND found ${link})
        endif()
        bw_collect_shared_libraries(${link} found EXCLUDE ${C_EXCLUDE})
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Installs the platform libraries a target needs into the private folder.
function(bw_install_private_libraries target)
  bw_collect_shared_libraries(${target} libraries EXCLUDE Sensing)
  if(libraries)
    set_target_properties(${libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${libraries} LIBRARY DESTINATION ${bw_private_libdir})
  endif()
endfunction()

# A program installed in bin finds libSensing.so and the platform libraries.
function(bw_install_program target)
  file(RELATIVE_PATH to_libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  file(RELATIVE_PATH to_private ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${bw_private_libdir})
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "$ORIGIN/${to_libdir};$ORIGIN/${to_private}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
