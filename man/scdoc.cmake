# cmake -DSCDOC=... -DSOURCE=x.1.scd -DOUTPUT=x.1 -P scdoc.cmake
# Writes OUTPUT (man(7)) and OUTPUT.gz (as Debian installs manual pages).
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
# -n: no name or time stamp inside, so the package is the same every build.
execute_process(COMMAND gzip -9nc ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
