#pragma once
// GARCH_VECTOR_LIKELIHOOD: 1 where likelihood() runs the vector kernel.  The
// kernel needs a C library log with an established error bound (the window W
// in vector_log.h): glibc 2.28 or later, except on 32-bit x86, where glibc's
// log is not that implementation but the x87 unit's fyl2x, for which glibc
// states no such bound.
#if !defined(GARCH_PLAIN_LIKELIHOOD) && defined(__GLIBC__) && !defined(__i386__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
#define GARCH_VECTOR_LIKELIHOOD 1
#else
#define GARCH_VECTOR_LIKELIHOOD 0
#endif
