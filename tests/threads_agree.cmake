# murb gives the same report with one and with eight worker threads.
foreach(n 1 8)
  execute_process(COMMAND ${MURB} --plugins ${PLUGINS} --threads ${n} --attr all ${CAPTURE}
    OUTPUT_VARIABLE out_${n} ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "murb --threads ${n} exited with ${rc}\n${err}")
  endif()
  file(WRITE ${OUT}/threads_${n}.actual "${out_${n}}")
endforeach()
if(NOT out_1 STREQUAL out_8)
  execute_process(COMMAND diff -u ${OUT}/threads_1.actual ${OUT}/threads_8.actual OUTPUT_VARIABLE d)
  message(FATAL_ERROR "reports differ between 1 and 8 threads:\n${d}")
endif()
