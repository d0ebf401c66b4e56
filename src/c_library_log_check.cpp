#include "c_library_log_check.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "simd_lanes.h"
#include "vector_kernel_gate.h"
#include "vector_log.h"

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif
#if GARCH_X87_LOG
#include "x87_log.h"
#endif

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Through a volatile, so that the compiler cannot compute log(constant)
// itself (correctly rounded, unlike the library's), and through the symbol
// log, which an interposed definition takes over.
double c_library_log(double x) {
  volatile double argument = x;
  return std::log(argument);
}

// Inputs whose true log lies 0.03 to 0.1 ulp from the midpoint between two
// doubles (mpmath at 200 bits): beyond every window of the kernel's log
// (0.025 ulp at most) by more than its error, so the kernel's log is sure of
// them, and close enough to a midpoint that a log less accurate than the
// window's margin may round them the other way.  Twelve spread over the
// conditional variances' range [2^-40, 2^40], four within 0.29 of 1 (where
// MinGW-w64's log takes fyl2xp1), two of them in the near window (|log x| <
// 2^-4).
constexpr std::uint64_t kernel_check_inputs[] = {
    0x3db8de9ade607990, 0x3e314cf8c84e67e3, 0x3eadd197c5d4f8ad, 0x3ef135e4a1c305f9,
    0x3f654b38661299e6, 0x3fb56a4a0cdee08e, 0x402732d3ef9c6959, 0x40b3a68810809f2e,
    0x410335baebbd4274, 0x416320cbab2bf8a1, 0x41e682523c9ea6cd, 0x424d596141b33d64,
    0x3ff0000f1f004366, 0x3ff01abc00701af0, 0x3fe9933e8dd73ab7, 0x3ff300dc40605215,
};

#if GARCH_X87_LOG
// near_midpoint lines of tests/reference/hard_logs.txt whose log the x87
// sequence misrounds on Zen 3 (cpu family 25, model 1).
constexpr std::uint64_t x87_check_inputs[] = {
    0x4e58cefd1c03942e, 0x530440974b0a1083, 0x44c03ae0171737fc, 0x71e56bb25a1226f6,
    0x6c61611b35e18fdd, 0x4f441c334baf8d96, 0x65abdd7a073570f1, 0x43f097ed95285a7d,
    0x63001d47cb30f20f, 0x401c3545e4508496, 0x74153b97cefbad5f, 0x65f4e1f7831de555,
    0x6d4413991594317c, 0x61510228c46861d7, 0x637a8a1e3d7083c4, 0x48322e0ffd1e4697,
};
#endif

bool accepted = false;  // until the start-up's check: the plain loop

// Before main: the check then costs the timed loop nothing.
[[maybe_unused]] const bool accepted_at_start_up = use_c_library(this_c_library());

}  // namespace

CLibrary this_c_library() {
#if defined(__GLIBC__)
  return {c_library_log, gnu_get_libc_version()};
#else
  return {c_library_log, nullptr};
#endif
}

bool log_matches_the_kernels_own(double (*log)(double)) {
  for (std::uint64_t input : kernel_check_inputs) {
    const double x = std::bit_cast<double>(input);
    unsigned uncertain;
    const double kernels = vector_log::log_rounded<lanes::ScalarLanes>(x, uncertain);
    if (uncertain || bits(log(x)) != bits(kernels)) return false;
  }
  return true;
}

#if GARCH_X87_LOG
bool log_is_the_x87_sequence(double (*log)(double)) {
  for (std::uint64_t input : x87_check_inputs) {
    const double x = std::bit_cast<double>(input);
    if (bits(log(x)) != bits(static_cast<double>(x87_log::this_c_librarys_log(x)))) return false;
  }
  return true;
}
#endif

bool glibc_version_has_the_bounded_log(const char* version) {
  // The major and minor numbers, each decimal digits; what follows the
  // minor number does not count.
  const auto read_number = [](const char*& p, long& number) {
    if (*p < '0' || *p > '9') return false;
    for (number = 0; *p >= '0' && *p <= '9'; ++p)
      if ((number = number * 10 + (*p - '0')) > 1'000'000) return false;
    return true;
  };
  long major, minor;
  const char* p = version;
  if (p == nullptr || !read_number(p, major) || *p++ != '.' || !read_number(p, minor))
    return false;
  return major > 2 || (major == 2 && minor >= 28);
}

bool has_the_argued_log([[maybe_unused]] const CLibrary& library) {
#if GARCH_X87_LOG
  return log_is_the_x87_sequence(library.log) && log_matches_the_kernels_own(library.log);
#elif defined(__GLIBC__)
  return glibc_version_has_the_bounded_log(library.glibc_version) &&
         log_matches_the_kernels_own(library.log);
#else
  return false;
#endif
}

bool use_c_library(const CLibrary& library) { return accepted = has_the_argued_log(library); }

bool c_library_log_accepted() { return accepted; }
