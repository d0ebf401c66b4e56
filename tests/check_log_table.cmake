# Reruns tools/make_log_table.py into the build tree and fails unless the
# result is byte for byte the committed tools/log_table.inc.
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tools/make_log_table.py ${OUTPUT}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_log_table.py failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}
                        ${SOURCE_DIR}/tools/log_table.inc
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "tools/log_table.inc is not what tools/make_log_table.py generates")
endif()
