# Compiles SOURCE with FLAGS ("|"-separated) and the macro PROBE (when given).
# Without EXPECT it must compile; with EXPECT it must fail with output that
# matches that expression, so a probe cannot pass by failing for another reason.
string(REPLACE "|" ";" flags "${FLAGS}")
if(PROBE)
  list(APPEND flags -D${PROBE})
endif()
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT EXPECT)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the public surface does not compile as a deliverable:\n${output}")
  endif()
elseif(status EQUAL 0)
  message(FATAL_ERROR "${PROBE} compiled, but a deliverable must not reach it")
elseif(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROBE} failed, but not with \"${EXPECT}\":\n${output}")
endif()
