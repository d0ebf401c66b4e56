# GARCH_SANITIZERS: a -fsanitize= list (for example "address,undefined") for
# every target of the build, GoogleTest included, so that no code runs
# uninstrumented beside instrumented code.  A finding stops the process at
# once (-fno-sanitize-recover=all makes undefined behaviour fatal as well),
# so a test that meets one fails.
set(GARCH_SANITIZERS "" CACHE STRING "Sanitizers to build with, as a -fsanitize= list")

if(GARCH_SANITIZERS)
  add_compile_options(-fsanitize=${GARCH_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${GARCH_SANITIZERS})
endif()
