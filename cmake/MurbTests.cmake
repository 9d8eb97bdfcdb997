# Unit-test programs.
#
# murb_add_test_program(NAME SOURCES ... [LIBS ...] [APART PATTERN ...])
#
# One GoogleTest program is one ctest entry: the program runs all its cases
# in one process, so a case costs no process start, no discovery run and no
# second loading of the plug-ins a fixture stands up.  Every program shares
# one precompiled header (GoogleTest and the standard headers the tests use),
# compiled once per tree.  `ctest -R NAME` runs a program; its cases are
# chosen as usual with `--gtest_filter` when the program is run by hand.
# Each APART pattern (a GoogleTest filter such as `*.PublicCorpus*`) is run
# as a ctest entry of its own, NAME.apart.INDEX, beside the rest of the
# program, so that one long case does not hold up the others.
set(MURB_UNIT_TEST_LIBS murb_testing pktbuild GTest::gtest_main)
# Test code needs no coverage feedback for the fuzzers: only what it tests.
set(MURB_TEST_COMPILE_OPTIONS "")
if(MURB_FUZZ)
  set(MURB_TEST_COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()

function(murb_add_test_program name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;APART" ${ARGN})
  if(NOT MURB_BUILD_UNIT_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${MURB_UNIT_TEST_LIBS})
  target_compile_options(${name} PRIVATE ${MURB_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM murb_test_pch)
  set(rest "")
  set(index 0)
  foreach(pattern ${T_APART})
    math(EXPR index "${index} + 1")
    add_test(NAME ${name}.apart.${index} COMMAND ${name} --gtest_filter=${pattern})
    set_tests_properties(${name}.apart.${index} PROPERTIES LABELS unit)
    string(APPEND rest ":${pattern}")
  endforeach()
  if(rest)
    string(SUBSTRING "${rest}" 1 -1 rest)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${rest})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS unit)
endfunction()

# The precompiled header every test program reuses.  It is itself an (empty)
# test program linking what the programs link, so that its compile options
# are theirs.
function(murb_add_test_pch)
  if(NOT MURB_BUILD_UNIT_TESTS)
    return()
  endif()
  add_executable(murb_test_pch ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(murb_test_pch PRIVATE ${MURB_UNIT_TEST_LIBS})
  target_compile_options(murb_test_pch PRIVATE ${MURB_TEST_COMPILE_OPTIONS})
  target_precompile_headers(murb_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <cstdint> <cstring> <string> <thread> <vector>)
endfunction()
