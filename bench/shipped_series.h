#pragma once
// The benchmark's input: data.dat from the working directory, squared, with
// the sample variance as the start variance, and the driver's parameters.
#include <cstdint>
#include <vector>

#include "driver_parameters.h"

struct Series {
  std::vector<double> squared;
  double start_variance = 0.0;
};

// Loaded once; exits with a message when data.dat cannot be read in full.
const Series& shipped_series();

using Kernel = double (*)(double, double, double, double, const double*, std::int32_t);

// One evaluation of `kernel` on the shipped series.
double evaluate(Kernel kernel);

// The kernels compared: the two floors (the variance chain alone, the
// in-order sum alone), likelihood(), the plain loop and the grid sum alone
// (the in-order sum's bits, not bound by an addition a step).
struct TimedKernel {
  const char* name;
  Kernel kernel;
};
extern const TimedKernel timed_kernels[5];
