// garch11.likelihood: the kernel's s at given parameters, as the fit
// evaluates it.
#include "python/likelihood_call.h"

#include <cstdint>
#include <vector>

#include "likelihood.h"
#include "python/series_conversion.h"
#include "python/tool_floating_point.h"
#include "vvar.h"

namespace py = pybind11;

namespace {

double series_likelihood(py::handle y, double omega, double alpha, double beta) {
  const std::vector<double> values = series_values(y, "y");
  // The cast cannot overflow: series_values refuses a series longer than an int32 counts.
  const auto n = static_cast<std::int32_t>(values.size());
  // Released only once the values are copied into C++ memory, since nothing below touches a Python
  // object.
  const py::gil_scoped_release other_threads_run;
  const ToolFloatingPoint tool_arithmetic;
  std::vector<double> squares(values.size());
  // Squared under the tools' control, not before it: with flush-to-zero on x86, 1e-160 squared
  // gives 0 and not the subnormal 1e-320, and the sum must see the same squares as the tools.
  for (std::size_t i = 0; i < values.size(); ++i) squares[i] = values[i] * values[i];
  const double start_variance = vvar(values.data(), static_cast<std::uint32_t>(n));
  return likelihood(omega, alpha, beta, start_variance, squares.data(), n);
}

}  // namespace

void add_likelihood_call(py::module_& module) {
  module.def("likelihood", &series_likelihood, py::arg("y"), py::arg("omega"), py::arg("alpha"),
             py::arg("beta"),
             R"(The kernel's double s = sum over t = 1 .. n-1 of y_t^2 / h_t + ln h_t, with
h_t = omega + alpha y_(t-1)^2 + beta h_(t-1) (two fused multiply-adds) from
h_0 = the sample variance of y: what the fit minimises, bit for bit.  The
Gaussian log-likelihood is -(s + (n - 1) ln 2 pi) / 2.)");
}
