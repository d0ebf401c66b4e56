# Floating-point discipline shared by every target of the project: results are
# defined bit for bit by the order of operations written in the source, so the
# compiler may neither contract a*b+c into a fused multiply-add on its own nor
# reorder anything (-ffast-math is never used).  The fused multiply-adds the
# kernels need are written explicitly with std::fma, which must be a single
# instruction; on x86 that needs the FMA extension enabled.

set(GARCH_ARCH "native" CACHE STRING
  "Value for -march on x86 (native: the building machine; x86-64-v3 for a portable AVX2+FMA build)")

# garch_add_numerics(NAME ARCH): an interface library carrying those flags,
# with -march=ARCH on x86.
function(garch_add_numerics name arch)
  add_library(${name} INTERFACE)
  target_compile_options(${name} INTERFACE -ffp-contract=off)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    if(arch)
      target_compile_options(${name} INTERFACE -march=${arch})
    endif()
    # The arithmetic stays in SSE2 registers, never on the x87 stack (which
    # would round to 64-bit precision first and double-round).
    target_compile_options(${name} INTERFACE -msse2 -mfpmath=sse)
  endif()
endfunction()

garch_add_numerics(garch_numerics "${GARCH_ARCH}")
