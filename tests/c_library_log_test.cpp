// The start-up's check of the C library the process runs with
// (c_library_log_check.h): this process's library passes it wherever the
// kernel is built, another log or an older glibc fails it, and likelihood()
// is then the plain loop.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "c_library_log_check.h"
#include "fast_kernel_internals.h"
#include "hard_logs_file.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "simulated_series.h"
#include "vector_kernel_gate.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(CLibraryLog, ThisProcesssLibraryIsAccepted) {
  if (!GARCH_VECTOR_LIKELIHOOD) GTEST_SKIP() << "no kernel for this C library";
  EXPECT_TRUE(has_the_argued_log(this_c_library()));
  EXPECT_TRUE(c_library_log_accepted());
}

TEST(CLibraryLog, GlibcVersions) {
  const struct {
    const char* version;
    bool bounded;
  } cases[] = {
      {"2.28", true},  {"2.36", true},  {"2.39.9000", true}, {"2.280", true},
      {"3.0", true},   {"10.1", true},  {"2.27", false},     {"2.9", false},
      {"1.99", false}, {"2", false},    {"2.", false},       {".28", false},
      {"", false},     {"v2.28", false}, {"2.-28", false},   {nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glibc_version_has_the_bounded_log(c.version), c.bounded)
        << (c.version ? c.version : "null");
}

// The double nearest the true log at the inputs of hard_logs.txt, std::log
// elsewhere: a C library whose log rounds correctly.
double correctly_rounded_log(double x) {
  static const std::map<std::uint64_t, double> nearest = [] {
    std::map<std::uint64_t, double> m;
    for (const HardLog& log : read_hard_logs()) m[bits(log.x)] = log.nearest;
    return m;
  }();
  const auto found = nearest.find(bits(x));
  return found != nearest.end() ? found->second : std::log(x);
}

// This process's log one ulp farther from zero.
double one_ulp_off_log(double x) {
  return std::bit_cast<double>(bits(this_c_library().log(x)) + 1);
}

// Libraries the check must refuse: everywhere one whose log is an ulp off
// where the kernel's own is sure; on 32-bit x86 one whose log is not the x87
// sequence, if only by rounding correctly where that sequence does not;
// elsewhere an older glibc, or a C library that is not glibc.
std::vector<CLibrary> refused_libraries() {
  const char* version = this_c_library().glibc_version;
  if (GARCH_X87_LOG) return {{correctly_rounded_log, nullptr}, {one_ulp_off_log, nullptr}};
  return {{this_c_library().log, "2.27"}, {this_c_library().log, nullptr},
          {one_ulp_off_log, version}};
}

TEST(CLibraryLog, OtherLibrariesAreRefused) {
  ASSERT_FALSE(read_hard_logs().empty());
  for (const CLibrary& library : refused_libraries())
    EXPECT_FALSE(has_the_argued_log(library))
        << (library.glibc_version ? library.glibc_version : "null");
}

// Gives likelihood() this process's library back, whatever the test did.
struct ThisLibraryAfterwards {
  ~ThisLibraryAfterwards() { use_c_library(this_c_library()); }
};

TEST(CLibraryLog, ARefusedLibraryGivesThePlainLoop) {
  const std::vector<double> squares = simulated_squares(3000, 1.0, 25);
  const auto count = static_cast<std::int32_t>(squares.size());
  const double plain = likelihood_plain(0.001, 0.85, 0.01, 1.0, squares.data(), count);
  ThisLibraryAfterwards restore;
  for (const CLibrary& library : refused_libraries()) {
    ASSERT_FALSE(use_c_library(library));
    const LikelihoodRun run = likelihood_run(0.001, 0.85, 0.01, 1.0, squares.data(), count);
    EXPECT_FALSE(run.vector_path);
    EXPECT_EQ(bits(run.value), bits(plain));
    EXPECT_EQ(bits(likelihood(0.001, 0.85, 0.01, 1.0, squares.data(), count)), bits(plain));
  }
  use_c_library(this_c_library());
  const LikelihoodRun run = likelihood_run(0.001, 0.85, 0.01, 1.0, squares.data(), count);
  EXPECT_EQ(run.vector_path, likelihood_vector_kernel_built());
  EXPECT_EQ(bits(run.value), bits(plain));
}

}  // namespace
