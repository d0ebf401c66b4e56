#pragma once
// Whether the C library's log that this process calls at run time is the one
// the vector kernel's window was argued for (vector_kernel_gate.h names it
// at build time; the process may run with another: the 32-bit Linux program
// and glibc's elsewhere link libm dynamically, and a library loaded first
// with LD_PRELOAD may define log).  Checked once, before main; where the
// check fails, likelihood() is the plain loop, which gives that library's
// bits whatever its log.
//
// - Wherever the kernel is built: at 16 inputs whose true log lies 0.03 to
//   0.1 ulp from a rounding midpoint, outside the kernel's window, the log
//   must give the kernel's own log's bits, which there are the argued
//   library's (vector_log.h).  That sees a log that differs from it on most
//   inputs (an ulp off everywhere, a coarser log), and may see one whose
//   error bound is wider than the window's margin (which misrounds some
//   inputs that near a midpoint); a log that differs only on inputs it does
//   not try passes it.
// - 32-bit x86: also the x87 sequence's bits (x87_log.h) at 16 inputs whose
//   true log lies next to a rounding midpoint, where two different logs
//   round the same way only by chance (and where the x87 sequence misrounds
//   on the processors tried, so that a correctly rounding log is told apart
//   too).
// - glibc elsewhere: also the version running must be 2.28 or later.
// - any other C library: the kernel is not built (vector_kernel_gate.h).

struct CLibrary {
  double (*log)(double);
  const char* glibc_version;  // gnu_get_libc_version(); null for another C library
};

// The C library this process calls: its log through the symbol log, so
// that the definition the dynamic linker binds (an interposed one too) is
// the one checked.
CLibrary this_c_library();

// Whether the library's log is the one the window was argued for.
bool has_the_argued_log(const CLibrary& library);

// The parts of that verdict.  Whether log gives the kernel's own log's bits
// at the inputs above (each of which the kernel's log must find outside its
// window, or log fails the check).
bool log_matches_the_kernels_own(double (*log)(double));
// Whether log gives the x87 sequence's bits at the near-midpoint inputs
// (32-bit x86 only).
bool log_is_the_x87_sequence(double (*log)(double));
// Whether a glibc version string ("2.36", "2.39.9000") is 2.28 or later.
bool glibc_version_has_the_bounded_log(const char* version);

// Makes likelihood() follow the verdict on this library from now on and
// returns it.  Before main the start-up gives it this_c_library(); tests
// give it others to see the plain loop taken.
bool use_c_library(const CLibrary& library);
bool c_library_log_accepted();
