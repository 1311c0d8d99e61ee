# Runs the program with ARGS (a ;-list) and checks its exit status is 0 and its
# standard output equals EXPECTED_FILE byte for byte.
execute_process(COMMAND ${QOV} ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}; stderr: ${err}")
endif()
file(READ ${EXPECTED_FILE} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs.\n--- got ---\n${out}\n--- expected ---\n${expected}")
endif()
