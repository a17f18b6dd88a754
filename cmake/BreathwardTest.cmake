# Test code is compiled for a quick build and readable backtraces rather than for speed; the
# code under test keeps the build's own optimisation.
function(bw_test_code target)
  target_compile_options(${target} PRIVATE -Og -g1)
endfunction()

# A unit test's executable, so that a build of the unit tests alone (the sanitizer pass)
# can ask for all of them through the target unit_tests.
function(bw_unit_test_target target)
  set_property(GLOBAL APPEND PROPERTY BW_UNIT_TEST_TARGETS ${target})
endfunction()

# bw_add_test(NAME name SOURCES ... LIBS ... LABELS unit|integration|e2e)
# One GoogleTest executable whose cases are registered with CTest one by one.
function(bw_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  bw_add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  bw_test_code(${T_NAME})
  if("unit" IN_LIST T_LABELS)
    bw_unit_test_target(${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME} NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
