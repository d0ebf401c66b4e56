#pragma once
// Walk-forward forecasts: the series refitted on a schedule, and at each
// date the forecasts of the next returns made from the values up to that
// date and none after it, with the realised return beside them.
//
// Dates are counted as the values a forecast uses: at date t the window
// ends with y_t (y_1 .. y_n, 1-based), and the forecasts are of y_(t+1) and
// on.  At each date from the first, the window is the last `window` values
// up to y_t (moving) or y_1 .. y_t (expanding); the parameters in force are
// those of the last refit at or before t, whose window ended with its own
// date; and the variances are the kernel's recursion under them over the
// date's own window from h_0 = vvar(window), as a fit of that window would
// start it, so that at a refit date they are the fit's own.  Its last
// variance h is the forecast of y_(t+1)'s; the value at risk and shortfall
// come from it and from the window's standardized residuals.
#include <cstdint>
#include <string>
#include <vector>

#include "backtest.h"
#include "garch_fit.h"
#include "tail_risk.h"
#include "variance_forecast.h"

struct WalkOptions {
  // The moving window's count of values, or with `expanding` the first
  // window's (the windows then start at y_1 and grow).  At least
  // fit_min_values.
  std::int32_t window = 1000;
  bool expanding = false;
  std::int32_t refit_every = 1;  // refits at the first date, then every refit_every dates
  std::int32_t start = 0;        // the first date; 0: the first full window, t = window
  int horizon = 1;               // variances forecast, of y_(t+1) .. y_(t+horizon)
  std::vector<double> levels{0.01, 0.05};  // of the value at risk, each in (0, 0.5]
  FitOptions fit;  // each refit's; its warm_starts are the walk's own (the last refit's optima)
};

// Whether y_(t+1) fell below the value at risk, each way.
struct Violation {
  bool gaussian = false;
  bool filtered = false;
};

struct WalkDate {
  std::int32_t t = 0;
  bool refit = false;             // a refit at this date, on its window
  Garch11Parameters parameters;   // in force: the last refit's estimate
  double s = 0.0;                 // the kernel's s of that refit at its estimate
  VarianceForecast forecast;      // of y_(t+1) .. y_(t+horizon)
  std::vector<LevelRisk> risks;   // of y_(t+1), one a level
  bool has_realised = false;      // false at the series' last date
  double realised = 0.0;          // y_(t+1)
  std::vector<Violation> violations;  // one a level; none without y_(t+1)
};

struct WalkSummary {
  std::int32_t refits = 0;
  std::int32_t not_converged = 0;            // refits that used an estimate that did not converge
  std::int32_t first_not_converged_t = 0;    // the first such refit's date, 0 for none
  std::string first_not_converged_message;
  // Over the dates whose y_(t+1) exists, one a level.
  std::vector<CoverageBacktest> gaussian;
  std::vector<CoverageBacktest> filtered;
  ForecastLoss loss;     // of the forecast of y_(t+1)'s variance
  double seconds = 0.0;  // in the refits alone
};

struct Walk {
  std::string error;  // empty, or one line saying why the series cannot be walked
  std::vector<WalkDate> dates;
  WalkSummary summary;
};

// Empty, or one line saying why no series can be walked with these options.
std::string walk_options_error(const WalkOptions& options);

// Walks y[0 .. n-1] (y_1 .. y_n) forward.  A series shorter than the window,
// a first date after its last value, or a refit that gives no estimate at
// all (a window of one repeated value, say) make an error; a refit that
// ends without converging is used and counted.  The same bits on every
// call and thread but the seconds; and cutting the series after a date
// changes nothing made at or before it.
Walk walk_forward(const double* y, std::int32_t n, const WalkOptions& options);
