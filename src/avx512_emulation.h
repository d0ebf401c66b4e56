#pragma once
// The AVX-512 code paths on an AVX2 + FMA processor.  SIMDe's native aliases
// turn each _mm512_* intrinsic into SIMDe's portable version, which here is
// made of AVX2 and FMA instructions, so the 512-bit source runs with its own
// lane algebra, order of operations and bits (not with the machine code a
// compiler makes for AVX-512).
//
// That holds only where SIMDe's version is the same IEEE operation, lane for
// lane, as the instruction it stands for.  Checked in SIMDe 0.7.4, on the
// branches the guards below pin: add, sub, mul and div are one IEEE operation
// a lane (GCC's vector extension, or two 256-bit instructions); cmp_pd_mask is
// two vcmppd and their sign bits; test_epi64_mask, and, or, srli_epi64 and
// add_epi64 are 256-bit integer instructions or per-lane bit operations;
// loads, stores, broadcasts, casts, insertf64x4, unpacklo/unpackhi_pd and
// permutex2var_pd are copies.  fmadd_pd rounds once only
// where SIMDe splits it into two native 256-bit FMAs (natural vector size at
// most 256 bits and FMA native); elsewhere it computes a*b + c with two
// roundings.  Another SIMDe version may choose other branches, so it stops
// the build until it is checked.

#if defined(__AVX512F__)
#error "GARCH_AVX512_EMULATION is for a processor without AVX-512: build without -mavx512* (e.g. -march=x86-64-v3)"
#endif
#if !defined(__AVX2__) || !defined(__FMA__)
#error "GARCH_AVX512_EMULATION needs AVX2 and FMA (-march=x86-64-v3)"
#endif

#if !defined(SIMDE_ENABLE_NATIVE_ALIASES)
#define SIMDE_ENABLE_NATIVE_ALIASES
#endif
#include <simde/x86/avx512.h>

#if SIMDE_VERSION != HEDLEY_VERSION_ENCODE(0, 7, 4)
#error "SIMDe other than 0.7.4: check that its _mm512_* intrinsics used here are exact before allowing it"
#endif
#if defined(SIMDE_X86_AVX512F_NATIVE)
#error "SIMDe would use the processor's AVX-512 instructions: this is no emulation"
#endif
// The condition of simde_mm512_fmadd_pd's branch that calls
// simde_mm256_fmadd_pd twice, and that function's condition for being
// _mm256_fmadd_pd.
#if !SIMDE_NATURAL_VECTOR_SIZE_LE(256) || !defined(SIMDE_X86_FMA_NATIVE)
#error "SIMDe's _mm512_fmadd_pd would round twice here (needs FMA and natural vectors of at most 256 bits)"
#endif
// The branches checked for the other intrinsics: AVX2 native, 256-bit
// natural vectors, NaNs handled as IEEE says.
#if !defined(SIMDE_X86_AVX2_NATIVE) || SIMDE_NATURAL_VECTOR_SIZE != 256 || \
    defined(SIMDE_FAST_MATH) || defined(SIMDE_FAST_NANS)
#error "SIMDe's 512-bit intrinsics were checked with native AVX2, 256-bit natural vectors and no SIMDE_FAST_*"
#endif
