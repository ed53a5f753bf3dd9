# Runs one script test of a job: a fresh disk holding the job file and the
# files of the test's own disk folder (if any), then pdt with the script.
# The test passes when pdt ends with status 0 (the script's quit).
#   -DPDT=... -DJOB_FILE=... -DSCRIPT=... -DDISK_FILES=<dir or empty> -DWORK=<dir>
#   [-DFONTS=<list file> -DFONT_DIR=<dir>]: the font files named in the list
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/disk)
file(COPY ${JOB_FILE} DESTINATION ${WORK}/disk)
if(DISK_FILES AND IS_DIRECTORY ${DISK_FILES})
  file(GLOB files ${DISK_FILES}/*)
  file(COPY ${files} DESTINATION ${WORK}/disk)
endif()
if(FONTS AND EXISTS ${FONTS})
  file(STRINGS ${FONTS} font_names)
  foreach(name ${font_names})
    file(COPY ${FONT_DIR}/${name} DESTINATION ${WORK}/disk)
  endforeach()
endif()
get_filename_component(job ${JOB_FILE} NAME)
execute_process(
  COMMAND ${PDT} --disk ${WORK}/disk --script ${SCRIPT} --screens ${WORK}/screens.txt --trace ${WORK}/trace.txt
          taskel.exe ${job}
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pdt ended with status ${status} for ${SCRIPT}\n${errors}")
endif()
