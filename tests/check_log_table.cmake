# Reruns tools/make_log_table.py for each C library into the build tree and
# fails unless each result is byte for byte the committed table.
foreach(library glibc x87)
  set(output ${OUTPUT_DIR}/log_table_${library}.inc)
  execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tools/make_log_table.py ${library} ${output}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make_log_table.py ${library} failed (${status})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${output}
                          ${SOURCE_DIR}/tools/log_table_${library}.inc
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR
            "tools/log_table_${library}.inc is not what tools/make_log_table.py ${library} generates")
  endif()
endforeach()
