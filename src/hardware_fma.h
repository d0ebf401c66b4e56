#pragma once
// std::fma must compile to one fused multiply-add instruction: a library call
// would put a call into the timed loop, and a C library's software fma need
// not be correctly rounded.  ARM64 always has
// the instruction; x86, 32-bit included, needs the FMA extension enabled.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__FMA__)
#error "x86 builds need the FMA extension (-march=native or -march=x86-64-v3)"
#endif
