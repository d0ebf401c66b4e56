/*
 * Reads the observations into a function-local static on first use, and passes them with the
 * driver's parameters to whichever kernel is asked for, so that the kernels all get the same
 * input.
 */
#include "shipped_series.h"

#include <cstdio>
#include <cstdlib>

#include "grid_sum_alone.h"
#include "in_order_sum.h"
#include "likelihood.h"
#include "likelihood_plain.h"
#include "series_reader.h"
#include "variance_chain.h"
#include "vvar.h"

using namespace driver;

const Series& shipped_series() {
  static const Series series = [] {
    std::vector<double> values(observation_count);
    std::FILE* file = std::fopen(data_file, "r");
    if (!file) {
      std::fprintf(stderr, "%s: cannot open (run where it is)\n", data_file);
      std::exit(1);
    }
    const SeriesRead read = read_series(file, values.data(), values.size());
    // Closed before the status is looked at, so both outcomes release the file.
    std::fclose(file);
    if (read.status != SeriesRead::Status::complete) {
      std::fprintf(stderr, "%s\n", describe_failure(read, data_file, values.size()).c_str());
      std::exit(1);
    }
    Series s;
    // Taken from the values as read, not from their squares.
    s.start_variance = vvar(values.data(), observation_count);
    for (double v : values) s.squared.push_back(v * v);
    return s;
  }();
  return series;
}

// The first call also loads the file unless shipped_series() has already run, which would count in
// a timing.
double evaluate(Kernel kernel) {
  const Series& s = shipped_series();
  return kernel(constant_term, shock_weight, variance_weight, s.start_variance,
                s.squared.data(), observation_count);
}

const TimedKernel timed_kernels[5] = {
    {"chain floor", variance_chain},
    {"sum floor", in_order_sum},
    {"likelihood", likelihood},
    {"plain", likelihood_plain},
    {"grid sum", grid_sum_alone},
};
