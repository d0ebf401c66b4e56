// A log for a process to load ahead of the C library (LD_PRELOAD), for the
// tests of the start-up check (interposed_log_test.py): the C library's log,
// found behind this definition, changed as the build of this module says:
//   GARCH_LOG_ONE_ULP_OFF  one ulp farther from zero
//   GARCH_LOG_TRUNCATED    its significand cut to 20 bits, a log coarse
//                          enough to show in garch-bench's printed result
// (<cmath> is not included: its declaration of log would clash with this
// definition's.)

#include <dlfcn.h>

#include <bit>
#include <cstdint>

namespace {

using Log = double (*)(double);

Log c_librarys_log() {
  static const Log next = reinterpret_cast<Log>(dlsym(RTLD_NEXT, "log"));
  return next;
}

}  // namespace

extern "C" double log(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(c_librarys_log()(x));
#if defined(GARCH_LOG_ONE_ULP_OFF)
  return std::bit_cast<double>(bits + 1);
#elif defined(GARCH_LOG_TRUNCATED)
  return std::bit_cast<double>(bits & ~((std::uint64_t{1} << 32) - 1));
#else
#error "GARCH_LOG_ONE_ULP_OFF or GARCH_LOG_TRUNCATED"
#endif
}
