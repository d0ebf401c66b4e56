#pragma once
// What the tests and the benchmark see of the fast likelihood kernel, beyond
// its public signature.
#include <cstddef>
#include <cstdint>

// y[i] = the C library's log(x[i]) for every i, computed with the vector
// logarithm; returns how many lanes took the C library's log instead (the
// inputs that are not positive normal finite numbers and the results too
// close to a rounding midpoint).
std::size_t log_array(const double* x, double* y, std::size_t count);

// likelihood(), also telling how it went.
struct LikelihoodRun {
  double value = 0.0;
  bool vector_path = false;              // false: the plain loop gave the value
  std::uint64_t fallbacks = 0;           // steps whose log came from the C library
  std::uint64_t chunks_checked = 0;      // speculative variance chains checked
  std::uint64_t chunks_recomputed = 0;   // of those, recomputed after a failed check
  std::uint64_t exact_stretches = 0;     // stretches of 256 steps by one exact chain, where
                                         // speculation would not pay
};
// spoil_guesses starts every speculative chain from a NaN, so that every
// check fails and every chunk is recomputed (for the tests).
LikelihoodRun likelihood_run(double constant_term, double shock_weight,
                             double variance_weight, double start_variance,
                             const double* squared_values, std::int32_t count,
                             bool spoil_guesses = false);

// False where likelihood() is the plain loop (GARCH_PLAIN_LIKELIHOOD, or a C
// library without an established bound for log).
bool likelihood_vector_kernel_built();

// The lanes the vector kernel runs on ("AVX-512, 8 lanes", ...), or "plain
// loop" where it is not built.
const char* likelihood_lane_type();
