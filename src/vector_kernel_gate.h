#pragma once
// Which C library log this build's likelihood() must reproduce, and whether
// the vector kernel can: it needs a log with an established error bound (the
// window W in vector_log.h).
//
// GARCH_X87_LOG: 1 where the C library's log is the x87 unit's fyl2x (or
// fyl2xp1 near 1) with its 64-bit result rounded to double by the caller:
// glibc on 32-bit x86, and MinGW-w64's own log on 32-bit Windows (with the
// msvcrt runtime; UCRT has a log of its own).  A test holds the C library
// to that sequence bit for bit (tests/x87_log_test.cpp).
// GARCH_VECTOR_LIKELIHOOD: 1 where likelihood() runs the vector kernel: the
// x87 log, or glibc 2.28 or later elsewhere (the version that documents the
// bound of its log).
#include <cstdlib>  // the C library's version macros

#if defined(__i386__) && (defined(__GLIBC__) || (defined(__MINGW32__) && !defined(_UCRT)))
#define GARCH_X87_LOG 1
#else
#define GARCH_X87_LOG 0
#endif

#if !defined(GARCH_PLAIN_LIKELIHOOD) &&                                              \
    (GARCH_X87_LOG || (defined(__GLIBC__) && !defined(__i386__) &&                   \
                       (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))))
#define GARCH_VECTOR_LIKELIHOOD 1
#else
#define GARCH_VECTOR_LIKELIHOOD 0
#endif
