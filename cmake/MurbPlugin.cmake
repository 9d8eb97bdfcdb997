include(${CMAKE_CURRENT_LIST_DIR}/MurbGolden.cmake)

# murb_add_plugin(NAME [SOURCES ...] [TESTS ...] [TEST_LIBS ...] [OUTPUT_DIR dir])
#
# Turns the calling directory into NAME.plg: a shared module without the
# "lib" prefix, hidden visibility, exporting only `query`.  It links the
# framework (static) and the engine library, nothing else.  TESTS are
# GoogleTest sources built into test_NAME, which links the same code as a
# static library so the tests can reach the plug-in's classes; the tests
# also link the packet builder and TEST_LIBS (another plug-in's NAME_code).  A
# tests/captures.cpp with tests/golden/*.expected adds golden-output tests
# that run murb on crafted captures (cmake/MurbGolden.cmake).
#
# A plug-in may leave no symbol unresolved but the engine's; under clang's
# sanitizers the sanitizer runtime lives in the program, so that check is
# left to the other builds.
if(MURB_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(MURB_PLUGIN_NO_UNDEFINED "")
else()
  set(MURB_PLUGIN_NO_UNDEFINED "-Wl,--no-undefined")
endif()
function(murb_add_plugin name)
  cmake_parse_arguments(P "" "OUTPUT_DIR" "SOURCES;TESTS;TEST_LIBS" ${ARGN})
  if(NOT P_SOURCES)
    # Every .cpp beside the CMakeLists.txt but the tests.
    file(GLOB P_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER P_SOURCES EXCLUDE REGEX "_test\\.cpp$")
    foreach(t ${P_TESTS})
      get_filename_component(t ${t} ABSOLUTE)
      list(REMOVE_ITEM P_SOURCES ${t})
    endforeach()
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${MURB_PLUGIN_DIR})
  endif()

  add_library(${name}_code STATIC ${P_SOURCES})
  target_link_libraries(${name}_code PUBLIC zorv_framework murb)
  target_include_directories(${name}_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name}_code PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name}_plg MODULE ${MURB_PLUGIN_ENTRY_SOURCE})
  target_link_libraries(${name}_plg PRIVATE -Wl,--whole-archive ${name}_code -Wl,--no-whole-archive zorv_framework murb)
  set_target_properties(${name}_plg PROPERTIES
    PREFIX "" SUFFIX ".plg" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_FLAGS "-Wl,--version-script=${MURB_PLUGIN_VERSION_SCRIPT} ${MURB_PLUGIN_NO_UNDEFINED}")

  murb_add_golden_tests(${name})

  if(MURB_TESTS AND P_TESTS)
    add_executable(test_${name} ${P_TESTS})
    target_link_libraries(test_${name} PRIVATE ${name}_code murb_testing pktbuild ${P_TEST_LIBS} GTest::gtest_main)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
