# Golden-output tests of a plug-in directory (or of DIR):
#   tests/captures.cpp       writes the captures: `main(argc, argv)` gets the
#                            output directory and writes NAME.pcap files
#                            (with tools/pktbuild)
#   tests/golden/CASE.expected   the report murb must print
#   tests/golden/CASE.args       extra murb arguments (optional)
#   tests/golden/CASE.status     optional: the exit status murb must give
#                                (0 when missing)
#   tests/golden/CASE.threads    optional: worker counts ("2 4 8"); the
#                                report must be the expected one with each,
#                                in each of three runs, the workers handling
#                                replicated events in capture order
#                                ("threads.capture_order")
#   tests/golden/CASE.mask       optional: the expected file holds stderr
#                                after stdout, and each line
#                                `REGEX => REPLACEMENT` of the mask rewrites
#                                volatile figures (times, heap sizes) first
#                                (<NL> in REGEX matches a line end; an empty
#                                REPLACEMENT drops the match)
# CASE is the capture name, optionally followed by ".variant"
# (frag.defrag runs frag.pcap with frag.defrag.args).
function(murb_add_golden_tests name)
  cmake_parse_arguments(G "" "DIR" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(G_DIR)
    set(dir ${G_DIR})
  endif()
  if(NOT MURB_TESTS OR NOT EXISTS ${dir}/captures.cpp)
    return()
  endif()
  set(gen ${name}_captures)
  if(MURB_CAPTURES_FROM)
    # The other tree's ctest run has written them (scripts/test.sh runs it first).
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(capdir ${MURB_CAPTURES_FROM}/${rel}/captures)
  else()
    set(capdir ${CMAKE_CURRENT_BINARY_DIR}/captures)
    add_executable(${gen} ${dir}/captures.cpp)
    target_link_libraries(${gen} PRIVATE pktbuild)
    target_include_directories(${gen} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/framework/include)
    # Writing a few small files needs no optimiser: compile fast.
    target_compile_options(${gen} PRIVATE -O0 -g0 ${MURB_TEST_COMPILE_OPTIONS})
    add_test(NAME ${name}.captures COMMAND ${gen} ${capdir})
    set_tests_properties(${name}.captures PROPERTIES FIXTURES_SETUP ${name}_captures)
  endif()
  file(GLOB cases CONFIGURE_DEPENDS ${dir}/golden/*.expected)
  foreach(expected ${cases})
    get_filename_component(case ${expected} NAME_WLE)
    string(REGEX REPLACE "\\..*$" "" capture ${case})
    add_test(NAME ${name}.golden.${case}
      COMMAND ${CMAKE_COMMAND} -DMURB=$<TARGET_FILE:murb_bin> -DPLUGINS=${MURB_PLUGIN_DIR}
              -DCAPTURE=${capdir}/${capture}.pcap -DARGS_FILE=${dir}/golden/${case}.args
              -DMASK_FILE=${dir}/golden/${case}.mask -DSTATUS_FILE=${dir}/golden/${case}.status
              -DTHREADS_FILE=${dir}/golden/${case}.threads
              -DEXPECTED=${expected} -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/${case}.actual
              -P ${CMAKE_SOURCE_DIR}/cmake/RunGolden.cmake)
    if(NOT MURB_CAPTURES_FROM)
      set_tests_properties(${name}.golden.${case} PROPERTIES FIXTURES_REQUIRED ${name}_captures)
    endif()
  endforeach()
endfunction()

# The plug-in's golden cases once more with only the plug-ins it needs and
# once with --attr all (testkit/harness/alone_and_all.py): its own protocols
# read the same alone, and no stack changes when attributes are asked for.
# In the optimised tree only: a run with a few plug-ins costs little, and the
# sanitizer tree runs the same murb code through the golden tests.
# The system interpreter first: a version manager's shim costs more to start
# than the runs it would start.
find_program(MURB_PYTHON python3 HINTS /usr/bin)
function(murb_add_alone_test name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(NOT MURB_TESTS OR MURB_SANITIZE OR NOT MURB_PYTHON OR NOT EXISTS ${dir}/captures.cpp OR NOT IS_DIRECTORY ${dir}/golden)
    return()
  endif()
  add_test(NAME ${name}.alone
    COMMAND ${MURB_PYTHON} ${CMAKE_SOURCE_DIR}/testkit/harness/alone_and_all.py --murb $<TARGET_FILE:murb_bin>
            --plugins ${MURB_PLUGIN_DIR} --source ${CMAKE_SOURCE_DIR} --captures ${CMAKE_BINARY_DIR}
            --work ${CMAKE_CURRENT_BINARY_DIR}/alone --plugin ${name})
  set_tests_properties(${name}.alone PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED ${name}_captures)
endfunction()
