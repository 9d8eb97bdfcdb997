include(${CMAKE_CURRENT_LIST_DIR}/MurbGolden.cmake)

# murb_add_plugin(NAME [SOURCES ...] [TESTS ...] [TEST_LIBS ...] [OUTPUT_DIR dir] [FILE_NAME file])
#
# Turns the calling directory into NAME.plg (FILE_NAME.plg when the file
# is spelt otherwise than the targets): a shared module without the
# "lib" prefix, hidden visibility, exporting only `query`.  It links the
# framework (static) and the engine library, nothing else.  TESTS are
# GoogleTest sources built into test_NAME, which links the same code as a
# static library so the tests can reach the plug-in's classes; the tests
# also link the packet builder and TEST_LIBS (another plug-in's NAME_code).  A
# tests/captures.cpp with tests/golden/*.expected adds golden-output tests
# that run murb on crafted captures, and NAME.alone, which runs them again
# with only the plug-ins NAME needs and with --attr all (cmake/MurbGolden.cmake).
function(murb_add_plugin name)
  cmake_parse_arguments(P "" "OUTPUT_DIR;FILE_NAME" "SOURCES;TESTS;TEST_LIBS" ${ARGN})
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
  if(NOT P_FILE_NAME)
    set(P_FILE_NAME ${name})
  endif()

  add_library(${name}_code STATIC ${P_SOURCES})
  target_link_libraries(${name}_code PUBLIC zorv_framework murb)
  target_include_directories(${name}_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name}_code PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  # A plug-in resolves every symbol from the engine library and the C/C++
  # runtime.  Under clang's sanitizers the runtime lives in the executable
  # that loads the plug-in, so that check is left to the other builds.
  set(no_undefined "-Wl,--no-undefined")
  if(MURB_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(no_undefined "")
  endif()

  add_library(${name}_plg MODULE ${MURB_PLUGIN_ENTRY_SOURCE})
  target_link_libraries(${name}_plg PRIVATE -Wl,--whole-archive ${name}_code -Wl,--no-whole-archive zorv_framework murb)
  set_target_properties(${name}_plg PROPERTIES
    PREFIX "" SUFFIX ".plg" OUTPUT_NAME ${P_FILE_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_FLAGS "-Wl,--version-script=${MURB_PLUGIN_VERSION_SCRIPT} ${no_undefined}")

  murb_add_golden_tests(${name})
  murb_add_alone_test(${name})

  if(P_TESTS)
    murb_add_test_program(test_${name} SOURCES ${P_TESTS} LIBS ${name}_code ${P_TEST_LIBS} murb_testkit)
  endif()
endfunction()
