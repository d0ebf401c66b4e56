# cmake -DSOURCE_DIR=DIR -DOUTPUT=FILE -P source_commit.cmake: writes FILE, a
# header defining GARCH_SOURCE_COMMIT as the commit the sources in DIR are at
# (`git describe --always --dirty`, tags left out: its short hash, "-dirty"
# after it where tracked files differ from it; "unknown" without git or a
# repository), so that a measurement names the code it measured.  Run at every build; FILE
# is rewritten only when the text changes, so that nothing is recompiled
# otherwise.
execute_process(
  COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=7 --exclude=*
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit unknown)
endif()
file(WRITE "${OUTPUT}.new" "#define GARCH_SOURCE_COMMIT \"${commit}\"\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
