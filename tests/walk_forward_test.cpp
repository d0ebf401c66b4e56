// walk_forward against the definitions it is built from (each refit the fit
// of the window that ends with its date, warm from the refit before; each
// date's variance the recursion over its own window; the realised value the
// next one), against a series cut short after a date, and its refusals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "conditional_variances.h"
#include "garch_fit.h"
#include "splitmix64.h"
#include "tail_risk.h"
#include "vvar.h"
#include "walk_forward.h"

namespace {

// A GARCH(1,1) path of returns (omega 0.05, alpha 0.1, beta 0.85).
std::vector<double> simulated_returns(std::size_t length, std::uint64_t seed) {
  Random random{seed};
  std::vector<double> y(length);
  // One is the long-run variance of these parameters, 0.05 / (1 - 0.1 - 0.85), so the path starts
  // at its own level and needs no burn-in.
  double h = 1.0;
  for (double& value : y) {
    value = std::sqrt(h) * random.shock();
    // Updated after the draw, so h is the variance of the next value: from h = 1 a return of 2
    // gives 0.05 + 0.4 + 0.85 = 1.3.
    h = 0.05 + 0.1 * value * value + 0.85 * h;
  }
  return y;
}

// Walks the first n values of y, or the whole series when n is 0.
Walk walk(const std::vector<double>& y, const WalkOptions& options, std::size_t n = 0) {
  return walk_forward(y.data(), static_cast<std::int32_t>(n ? n : y.size()), options);
}

// Compared as integers, 0.0 and -0.0 differ and a NaN equals the same NaN, neither of which holds
// for == on doubles.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// A macro rather than a function, so that a failure shows the caller's line and the text of both
// expressions.
#define EXPECT_SAME_BITS(a, b) EXPECT_EQ(bits(a), bits(b)) << #a " = " << (a) << ", " #b " = " << (b)

void expect_same_parameters(const Garch11Parameters& a, const Garch11Parameters& b) {
  EXPECT_SAME_BITS(a.omega, b.omega);
  EXPECT_SAME_BITS(a.alpha, b.alpha);
  EXPECT_SAME_BITS(a.beta, b.beta);
}

// Everything made at the date, but the realised value.
void expect_same_forecasts(const WalkDate& a, const WalkDate& b) {
  EXPECT_EQ(a.t, b.t);
  EXPECT_EQ(a.refit, b.refit);
  expect_same_parameters(a.parameters, b.parameters);
  EXPECT_SAME_BITS(a.s, b.s);
  // A failed ASSERT leaves only this helper, not the test that called it; here it keeps the loop
  // below from indexing past the shorter path.
  ASSERT_EQ(a.forecast.path.size(), b.forecast.path.size());
  for (std::size_t k = 0; k < a.forecast.path.size(); ++k)
    EXPECT_SAME_BITS(a.forecast.path[k], b.forecast.path[k]);
  EXPECT_SAME_BITS(a.forecast.sum, b.forecast.sum);
  ASSERT_EQ(a.risks.size(), b.risks.size());
  for (std::size_t level = 0; level < a.risks.size(); ++level) {
    EXPECT_SAME_BITS(a.risks[level].gaussian.value_at_risk, b.risks[level].gaussian.value_at_risk);
    EXPECT_SAME_BITS(a.risks[level].gaussian.expected_shortfall,
                     b.risks[level].gaussian.expected_shortfall);
    EXPECT_SAME_BITS(a.risks[level].filtered.value_at_risk, b.risks[level].filtered.value_at_risk);
    EXPECT_SAME_BITS(a.risks[level].filtered.expected_shortfall,
                     b.risks[level].filtered.expected_shortfall);
  }
}

// One walk to check: the name labels its failures, and length is the number of simulated returns
// it runs over.
struct Schedule {
  const char* name;
  WalkOptions options;
  std::size_t length;
};

std::vector<Schedule> schedules() {
  WalkOptions moving;
  moving.window = 120;
  moving.refit_every = 5;
  // Later than the first full window at t = 120, so the first window starts at y[11] and not at
  // the head of the series.
  moving.start = 131;
  moving.horizon = 3;
  WalkOptions daily;
  daily.window = 60;
  WalkOptions expanding;
  expanding.window = 80;
  expanding.expanding = true;
  expanding.refit_every = 7;
  expanding.levels = {0.05, 0.5, 0.01};
  // Copied once moving is fully set, so the two differ in the iteration limit alone.
  WalkOptions one_iteration = moving;  // no refit converges
  one_iteration.fit.max_iterations = 1;
  return {{"moving, every 5th date from after the first window", moving, 200},
          {"moving, every date from the first window", daily, 110},
          {"expanding, every 7th date", expanding, 160},
          {"refits stopped after one iteration", one_iteration, 160}};
}

TEST(WalkForward, EachDateForecastsFromItsOwnWindowUnderTheLastRefit) {
  for (const Schedule& schedule : schedules()) {
    SCOPED_TRACE(schedule.name);
    const WalkOptions& options = schedule.options;
    const std::vector<double> y = simulated_returns(schedule.length, 17);
    const Walk result = walk(y, options);
    ASSERT_EQ(result.error, "");
    // A start of 0 stands for the first date with a full window.
    const std::int32_t first = options.start ? options.start : options.window;
    // Both ends count: 200 returns from t = 131 make 70 dates.
    ASSERT_EQ(result.dates.size(), y.size() - static_cast<std::size_t>(first) + 1);

    // Kept across dates, because dates between refits reuse its estimate and the next refit starts
    // from its optima. The first date is a refit, as (t - first) is 0 there, so it is filled
    // before it is first read.
    std::optional<FitResult> last_refit;
    std::int32_t refits = 0, not_converged = 0;
    // Two counters per level: the Gaussian one at 2 * level, the filtered one at 2 * level + 1.
    std::vector<std::size_t> violations(2 * options.levels.size(), 0);
    for (std::size_t i = 0; i < result.dates.size(); ++i) {
      const WalkDate& date = result.dates[i];
      const std::int32_t t = first + static_cast<std::int32_t>(i);
      SCOPED_TRACE(t);
      ASSERT_EQ(date.t, t);
      // y_1 .. y_t are y[0 .. t-1]; the window ends with y_t.
      const std::int32_t begin = options.expanding ? 0 : t - options.window;
      // With a window of 120, t = 131 gives begin = 11 and the values y[11 .. 130]; an expanding
      // window keeps begin at 0 and m grows with t.
      const double* window = y.data() + begin;
      const std::int32_t m = t - begin;
      ASSERT_EQ(date.refit, (t - first) % options.refit_every == 0);
      if (date.refit) {
        FitOptions fit_options = options.fit;
        // The first refit has no predecessor and runs with the schedule's own fit options; later
        // ones must get the same warm starts as the walk gave them, or the bits could differ.
        if (last_refit) fit_options.warm_starts = last_refit->optima;
        last_refit = fit_garch11(window, m, fit_options);
        ++refits;
        not_converged += !last_refit->converged;
      }
      expect_same_parameters(date.parameters, last_refit->estimate);
      EXPECT_SAME_BITS(date.s, last_refit->s);

      // Run again at every date, refit or not: between refits the parameters stay but the window,
      // and vvar of it, move on.
      const std::vector<double> h = conditional_variances(
          window, m, last_refit->estimate, vvar(window, static_cast<std::uint32_t>(m)));
      ASSERT_EQ(date.forecast.path.size(), static_cast<std::size_t>(options.horizon));
      // The last element of h is already the variance forecast for t + 1, so it opens the path.
      EXPECT_SAME_BITS(date.forecast.path.front(), h.back());
      const std::vector<LevelRisk> risks =
          tail_risks(h.back(), standardized_residuals(window, m, h), options.levels);
      ASSERT_EQ(date.risks.size(), risks.size());
      for (std::size_t level = 0; level < risks.size(); ++level) {
        EXPECT_SAME_BITS(date.risks[level].gaussian.value_at_risk, risks[level].gaussian.value_at_risk);
        EXPECT_SAME_BITS(date.risks[level].filtered.value_at_risk, risks[level].filtered.value_at_risk);
      }

      // The realised value is y_(t+1), y[t]; a violation is a fall below the value at risk.
      ASSERT_EQ(date.has_realised, static_cast<std::size_t>(t) < y.size());
      // Only the last date, t = y.size(), has no next value, so it adds nothing to the counts
      // below.
      if (!date.has_realised) {
        EXPECT_TRUE(date.violations.empty());
        continue;
      }
      EXPECT_SAME_BITS(date.realised, y[static_cast<std::size_t>(t)]);
      ASSERT_EQ(date.violations.size(), risks.size());
      for (std::size_t level = 0; level < risks.size(); ++level) {
        // The comparison is strict and on the scale of returns: a return equal to the value at
        // risk is no violation.
        EXPECT_EQ(date.violations[level].gaussian, date.realised < risks[level].gaussian.value_at_risk);
        EXPECT_EQ(date.violations[level].filtered, date.realised < risks[level].filtered.value_at_risk);
        violations[2 * level] += date.violations[level].gaussian;
        violations[2 * level + 1] += date.violations[level].filtered;
      }
    }
    const WalkSummary& summary = result.summary;
    EXPECT_EQ(summary.refits, refits);
    EXPECT_EQ(summary.not_converged, not_converged);
    // Also pins down the schedules themselves: the one-iteration walk must fail to converge, and
    // the others must converge at every refit.
    EXPECT_EQ(summary.not_converged > 0, options.fit.max_iterations == 1);
    // Expecting the first date is enough because, in the schedule that fails, the very first refit
    // is already stopped short; 0 means that every refit converged.
    EXPECT_EQ(summary.first_not_converged_t, not_converged ? first : 0);
    // One fewer than the dates, since the last has no realised value to score.
    EXPECT_EQ(summary.loss.dates, result.dates.size() - 1);
    ASSERT_EQ(summary.gaussian.size(), options.levels.size());
    ASSERT_EQ(summary.filtered.size(), options.levels.size());
    for (std::size_t level = 0; level < options.levels.size(); ++level) {
      EXPECT_EQ(summary.gaussian[level].dates, result.dates.size() - 1);
      EXPECT_EQ(summary.gaussian[level].violations, violations[2 * level]);
      EXPECT_EQ(summary.filtered[level].violations, violations[2 * level + 1]);
    }
  }
}

// Guards against look-ahead: if a forecast used any value after its date, removing those values
// would change its bits.
TEST(WalkForward, CuttingTheSeriesAfterADateChangesNothingMadeByThen) {
  const std::vector<double> y = simulated_returns(420, 5);
  WalkOptions moving;
  moving.window = 150;
  moving.refit_every = 3;  // warm refits, each from the one before
  moving.horizon = 2;
  WalkOptions expanding = moving;
  expanding.expanding = true;
  for (const WalkOptions& options : {moving, expanding}) {
    SCOPED_TRACE(options.expanding ? "expanding" : "moving");
    const Walk whole = walk(y, options);
    ASSERT_EQ(whole.error, "");
    // Refits fall on 150, 153, 156 and so on, so 150 ends on a refit and leaves a single date,
    // while the other cuts end one or two dates after one; 419 drops just the final value.
    for (const std::size_t cut : {150u, 151u, 152u, 233u, 301u, 419u}) {
      SCOPED_TRACE(cut);
      const Walk part = walk(y, options, cut);
      ASSERT_EQ(part.error, "");
      ASSERT_EQ(part.dates.size(), cut - 149);
      for (std::size_t i = 0; i < part.dates.size(); ++i) {
        // Index i is the same date in both walks, since both start at t = 150.
        expect_same_forecasts(part.dates[i], whole.dates[i]);
        const bool last = i + 1 == part.dates.size();
        // The cut takes away the realised value of the part's last date, though the whole walk has
        // it.
        EXPECT_EQ(part.dates[i].has_realised, !last);
        if (!last) EXPECT_SAME_BITS(part.dates[i].realised, whole.dates[i].realised);
      }
    }
  }
}

TEST(WalkForward, RefusesWhatCannotBeWalkedWithAReason) {
  const std::vector<double> y = simulated_returns(100, 3);
  // Builds options that suit the 100 returns, with a window of 50, and then applies one change, so
  // each refusal has a single cause.
  const auto with = [](auto change) {
    WalkOptions options;
    options.window = 50;
    change(options);
    return options;
  };
  struct Case {
    const char* error;
    WalkOptions options;
  };
  // The levels tried include 0, a value just above one half, and NaN, for which every ordered
  // comparison is false.
  const Case cases[] = {
      {"a window of 101 values, longer than the series (100)",
       with([](WalkOptions& o) { o.window = 101; })},
      {"a window of 9 values, fewer than a fit takes (10)",
       with([](WalkOptions& o) { o.window = 9; })},
      {"a first date t = 101 after the series' last, t = 100",
       with([](WalkOptions& o) { o.start = 101; })},
      {"a first date t = 49 before the first full window, t = 50",
       with([](WalkOptions& o) { o.start = 49; })},
      {"a refit every 0 dates", with([](WalkOptions& o) { o.refit_every = 0; })},
      {"a horizon of 0 dates", with([](WalkOptions& o) { o.horizon = 0; })},
      {"a level outside (0, 0.5]", with([](WalkOptions& o) { o.levels = {0.01, 0.0}; })},
      {"a level outside (0, 0.5]", with([](WalkOptions& o) { o.levels = {0.5000000001}; })},
      {"a level outside (0, 0.5]", with([](WalkOptions& o) { o.levels = {std::nan("")}; })},
  };
  for (const Case& c : cases) {
    const Walk result = walk(y, c.options);
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.dates.empty());
  }
  // The last date alone, and a level of one half, are fine.
  EXPECT_EQ(walk(y, with([](WalkOptions& o) { o.start = 100; o.levels = {0.5}; })).dates.size(), 1u);

  // A refit of a window of one repeated value gives no estimate.
  std::vector<double> flat = y;
  // Refits come at t = 50, 70 and 90. The window at 70, y[20 .. 69], still holds 20 varied values;
  // the one at 90, y[40 .. 89], is the first that is all 0.25.
  for (std::size_t i = 40; i < 100; ++i) flat[i] = 0.25;
  const Walk stuck = walk(flat, with([](WalkOptions& o) { o.refit_every = 20; }));
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the reason open.
  EXPECT_EQ(stuck.error.rfind("t = 90: cannot fit: ", 0), 0u) << stuck.error;
  // A refit that fails midway discards the earlier dates too, here t = 50 to 89.
  EXPECT_TRUE(stuck.dates.empty());
}

}  // namespace
