# Builds one target and checks the outcome: with EXPECT=fail the build must
# fail because HEADER cannot be found from that layer (not for any other
# reason); with EXPECT=pass it must build.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "pass")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build:\n${output}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "${TARGET} built, but ${HEADER} must not be reachable from its layer")
  endif()
  string(FIND "${output}" "${HEADER}: No such file or directory" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${TARGET} failed for another reason than ${HEADER}:\n${output}")
  endif()
endif()
