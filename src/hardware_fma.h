#pragma once
// std::fma must compile to one fused multiply-add instruction: a library call
// would give the same bits but put a call into the timed loop.
#if defined(__x86_64__) && !defined(__FMA__)
#error "x86-64 builds need the FMA extension (-march=native or -march=x86-64-v3)"
#endif
