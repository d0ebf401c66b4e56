#pragma once
// The x86 vector intrinsics the lane code is written with, and GARCH_AVX512:
// 1 where the 512-bit code paths are built.  They are built for a processor
// with AVX-512F, and with GARCH_AVX512_EMULATION for an AVX2 + FMA processor,
// through SIMDe's implementations of the same intrinsics (avx512_emulation.h).
// The code tests GARCH_AVX512, not __AVX512F__, so that both builds take the
// 512-bit paths.

#if defined(GARCH_AVX512_EMULATION)
#include "avx512_emulation.h"
#define GARCH_AVX512 1
#elif defined(__AVX512F__)
#include <immintrin.h>
#define GARCH_AVX512 1
#else
#if defined(__AVX2__)
#include <immintrin.h>
#endif
#define GARCH_AVX512 0
#endif
