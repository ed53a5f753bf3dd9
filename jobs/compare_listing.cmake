# Compares the listing of JOB_FILE (jobgen --check) with the stored EXPECTED
# listing, so that every change of a generated job file shows in review.
# With -DUPDATE=ON the stored listing is rewritten instead.
execute_process(COMMAND ${JOBGEN} --check ${JOB_FILE} OUTPUT_FILE ${ACTUAL} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "jobgen --check ${JOB_FILE} failed")
endif()
if(UPDATE)
  configure_file(${ACTUAL} ${EXPECTED} COPYONLY)
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL} RESULT_VARIABLE differs)
if(differs)
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL})
  message(FATAL_ERROR "the listing of ${JOB_FILE} differs from ${EXPECTED}; if the change is meant, "
                      "rerun this script with -DUPDATE=ON and review the difference")
endif()
