# Runs the program with ARGS (a ;-list) and checks its exit status (STATUS,
# default 0), that its standard output equals EXPECTED_FILE byte for byte, and,
# when STDERR_PREFIX is given, that its error output starts with it.
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
execute_process(COMMAND ${QOV} ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}; stderr: ${err}")
endif()
file(READ ${EXPECTED_FILE} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs.\n--- got ---\n${out}\n--- expected ---\n${expected}")
endif()
if(DEFINED STDERR_PREFIX)
  string(FIND "${err}" "${STDERR_PREFIX}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "stderr does not start with \"${STDERR_PREFIX}\": ${err}")
  endif()
endif()
