# GARCH_AVX512_EMULATION: the AVX-512 code paths built for an AVX2 + FMA
# processor, their _mm512_* intrinsics supplied by SIMDe (src/avx512_emulation.h,
# which refuses any SIMDe version or configuration whose intrinsics were not
# checked to be exact).  The compiler is not given -mavx512*, so no AVX-512
# instruction is made and the tests run on this processor.
option(GARCH_AVX512_EMULATION
  "Build the AVX-512 code paths against SIMDe's AVX2 + FMA implementations" OFF)

if(GARCH_AVX512_EMULATION)
  find_path(GARCH_SIMDE_INCLUDE_DIR simde/x86/avx512.h
            DOC "Directory holding SIMDe's simde/ headers (Debian: libsimde-dev)" REQUIRED)
  target_include_directories(garch_numerics SYSTEM INTERFACE ${GARCH_SIMDE_INCLUDE_DIR})
  target_compile_definitions(garch_numerics INTERFACE GARCH_AVX512_EMULATION)
  # GCC notes that passing 64-byte vectors by value has another ABI without
  # AVX-512; every such function here is inline, built by one compiler.
  target_compile_options(garch_numerics INTERFACE -Wno-psabi)
endif()
