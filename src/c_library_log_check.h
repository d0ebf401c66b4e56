#pragma once
// Whether the C library's log that this process calls at run time is the one
// the vector kernel's window was argued for (vector_kernel_gate.h names it
// at build time; the process may run with another: the 32-bit Linux program
// and glibc's elsewhere link libm dynamically).  Checked once, before main;
// where the check fails, likelihood() is the plain loop, which gives that
// library's bits whatever its log.
//
// - 32-bit x86: the log's bits must be the x87 sequence's (x87_log.h) at
//   inputs whose true log lies next to a rounding midpoint, where two
//   different logs round the same way only by chance (and where the x87
//   sequence misrounds on the processors tried, so that a correctly
//   rounding log is told apart too).
// - glibc elsewhere: the version running must be 2.28 or later.
// - any other C library: the kernel is not built (vector_kernel_gate.h).

struct CLibrary {
  double (*log)(double);
  const char* glibc_version;  // gnu_get_libc_version(); null for another C library
};

// The C library this process calls.
CLibrary this_c_library();

// Whether the library's log is the one the window was argued for.
bool has_the_argued_log(const CLibrary& library);

// Whether a glibc version string ("2.36", "2.39.9000") is 2.28 or later.
bool glibc_version_has_the_bounded_log(const char* version);

// Makes likelihood() follow the verdict on this library from now on and
// returns it.  Before main the start-up gives it this_c_library(); tests
// give it others to see the plain loop taken.
bool use_c_library(const CLibrary& library);
bool c_library_log_accepted();
