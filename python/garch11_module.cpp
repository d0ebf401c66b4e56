// The Python module garch11: the project's GARCH(1,1) fit, forecasts and
// walk-forward refits, with the tools' bits.
#include <pybind11/pybind11.h>

#include "python/fit_calls.h"
#include "python/fitted_series.h"
#include "python/likelihood_call.h"
#include "python/roll_calls.h"

PYBIND11_MODULE(garch11, module) {
  module.doc() =
      "GARCH(1,1) maximum-likelihood fits, forecasts and walk-forward backtests on the "
      "exact likelihood kernel of garch-bench: fit, fit_many, roll, roll_many, likelihood.";
  add_fit_class(module);
  add_fit_calls(module);
  add_roll_calls(module);
  add_likelihood_call(module);
}
