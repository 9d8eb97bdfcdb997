# Runs murb on one capture and compares its report with the expected file.
# -DMURB= -DPLUGINS= -DCAPTURE= -DARGS_FILE= -DEXPECTED= -DACTUAL=
# With the environment variable MURB_UPDATE_GOLDEN=1 the expected file is
# rewritten instead (review the diff before committing it).
set(args "")
if(ARGS_FILE AND EXISTS ${ARGS_FILE})
  file(READ ${ARGS_FILE} text)
  string(STRIP "${text}" text)
  separate_arguments(args UNIX_COMMAND "${text}")
endif()
execute_process(COMMAND ${MURB} --plugins ${PLUGINS} ${args} ${CAPTURE}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "murb exited with ${rc}\n${err}")
endif()
file(WRITE ${ACTUAL} "${out}")
if("$ENV{MURB_UPDATE_GOLDEN}" STREQUAL "1")
  file(WRITE ${EXPECTED} "${out}")
  message(STATUS "updated ${EXPECTED}")
  return()
endif()
if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "no expected output ${EXPECTED}; run with MURB_UPDATE_GOLDEN=1 to create it")
endif()
file(READ ${EXPECTED} want)
if(NOT want STREQUAL out)
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE d)
  message(FATAL_ERROR "report differs from ${EXPECTED}:\n${d}")
endif()
