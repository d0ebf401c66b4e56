// x87-log-error [COUNT] | --samples COUNT | --help: measures the error of the
// x87 unit's logarithm (x87_log.h), the C library's log on the 32-bit x86
// targets, on this processor.  For COUNT inputs (default 10^8), a quarter in
// each of four families, one thread a family (random bit patterns of every exponent, log-uniform over
// [2^-40, 2^40] where conditional variances lie, uniform over [0.71, 1.29]
// where MinGW-w64 takes fyl2xp1, and 1 + k 2^-52 / 1 - k 2^-53 next to 1) it
// compares each sequence's 64-bit result with libquadmath's logq (113 bits,
// 49 bits past the 64 measured) and prints the largest error, in ulps of the
// 64-bit format, with the input that gave it.  Exits 1 if any error exceeds
// half the bound the kernel's window assumes (x87_log::assumed_bound_ulp64):
// the window needs its margin.  --samples prints COUNT inputs and their logq,
// for a check of the reference against mpmath (check_quad_log.py).

#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_arguments.h"
#include "fit_tool/tool_output.h"
#include "processor.h"
#include "splitmix64.h"
#include "x87_log.h"

namespace {

constexpr char usage[] =
    "usage: x87-log-error [COUNT] | --samples COUNT | --help\n"
    "  COUNT: inputs in all, a quarter in each of four families, 4 to 10^10 (default 10^8)\n"
    "  --samples COUNT: print COUNT inputs with libquadmath's log of each, in hex\n";

using Family = double (*)(Random&);
struct NamedFamily {
  const char* name;
  Family draw;
};
const NamedFamily families[] = {
    {"every exponent", [](Random& r) {
       std::uint64_t b;
       do b = r.next() >> 1; while ((b >> 52) == 0 || (b >> 52) == 0x7FF);
       return std::bit_cast<double>(b);
     }},
    {"[2^-40, 2^40] log-uniform", [](Random& r) { return std::exp2(80.0 * r.uniform() - 40.0); }},
    {"[0.71, 1.29] uniform", [](Random& r) { return 0.71 + 0.58 * r.uniform(); }},
    {"1 +- k ulp, k < 2^32", [](Random& r) {
       const std::uint64_t k = 1 + (r.next() >> 32);
       return r.next() & 1 ? 1.0 + static_cast<double>(k) * 0x1p-52
                           : 1.0 - static_cast<double>(k) * 0x1p-53;
     }},
};

struct Sequence {
  const char* name;
  long double (*log)(double);
};
const Sequence sequences[] = {{"glibc (fyl2x)", x87_log::glibc_log},
                              {"MinGW-w64 (fyl2xp1 near 1)", x87_log::mingw_log}};

// |result - reference| in ulps of the 64-bit format at the smaller of the two.
double error_ulp64(long double result, __float128 reference) {
  const __float128 value = result;
  if (reference == 0) return value == 0 ? 0.0 : 1e300;
  const int exponent = std::min(ilogbq(reference), ilogbq(value == 0 ? reference : value));
  return static_cast<double>(fabsq(value - reference) / ldexpq(1, exponent - 63));
}

std::string hex(__float128 v) {
  char text[64];
  quadmath_snprintf(text, sizeof text, "%.28Qa", v);
  return text;
}

bool parse_count(const char* text, long long& count) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < 4 || value > 10'000'000'000LL)
    return false;
  count = value;
  return true;
}

int run_bench(int argc, char** argv) {
  if (asked_for_usage(argc, argv, usage)) return 0;
  const bool samples = argc == 3 && std::strcmp(argv[1], "--samples") == 0;
  long long count = 100'000'000;
  if (!(argc == 1 || (argc == 2 && parse_count(argv[1], count)) ||
        (samples && parse_count(argv[2], count))))
    return refuse_arguments("x87-log-error", argc, argv);
  if (samples) {
    Random random{87};
    for (long long i = 0; i < count; ++i) {
      const double x = families[i % std::size(families)].draw(random);
      std::printf("%a %s\n", x, hex(logq(static_cast<__float128>(x))).c_str());
    }
    return 0;
  }

  const Processor processor = this_processor();
  std::printf("processor %s (cpu family %s, model %s); %lld inputs\n",
              processor.model_name.c_str(), processor.family.c_str(), processor.model.c_str(),
              count);
  struct Worst {
    double error = 0.0, x = 0.0;
  };
  constexpr std::size_t family_count = std::size(families);
  constexpr std::size_t sequence_count = std::size(sequences);
  std::vector<Worst> worst(family_count * sequence_count);
  std::vector<std::thread> threads;
  for (std::size_t f = 0; f < family_count; ++f)
    threads.emplace_back([&, f] {
      Random random{2026 + f};
      for (long long i = 0; i < count / 4; ++i) {
        const double x = families[f].draw(random);
        const __float128 reference = logq(static_cast<__float128>(x));
        for (std::size_t q = 0; q < sequence_count; ++q) {
          const double error = error_ulp64(sequences[q].log(x), reference);
          Worst& w = worst[f * sequence_count + q];
          if (error > w.error) w = {error, x};
        }
      }
    });
  for (std::thread& t : threads) t.join();
  double overall = 0.0;
  for (std::size_t f = 0; f < family_count; ++f)
    for (std::size_t q = 0; q < sequence_count; ++q) {
      const Worst& w = worst[f * sequence_count + q];
      std::printf("%-28s %-28s largest error %.4f ulp of 64 bits (at x = %a)\n",
                  families[f].name, sequences[q].name, w.error, w.x);
      overall = std::max(overall, w.error);
    }
  const double limit = x87_log::assumed_bound_ulp64 / 2;
  std::printf("largest %.4f ulp of 64 bits; the window assumes %.1f\n", overall,
              x87_log::assumed_bound_ulp64);
  if (overall > limit) {
    std::printf("FAIL: above half the assumed bound (%.1f)\n", limit);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Output().exit_status(run_bench(argc, argv)); }
