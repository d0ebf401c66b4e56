"""garch11.fit and fit_many against garch-fit on the same doubles: every
double the module returns is the tool's, its text and JSON the tool's."""

import math

import numpy as np
import pytest

import garch11
from conftest import (assert_same_doubles, bits, json_lines, run_tool, simulated_panel, write_panel,
                      write_series)

# The doubles of a fit that garch-fit --json writes, by its keys.
def fit_doubles(fit):
    names = ("omega", "alpha", "beta")
    return {
        "omega": fit.omega, "alpha": fit.alpha, "beta": fit.beta, "s": fit.s,
        "log_likelihood": fit.log_likelihood,
        "se": dict(zip(names, fit.se)), "se_hessian": dict(zip(names, fit.se_hessian)),
        "covariance": fit.covariance, "covariance_hessian": fit.covariance_hessian,
        "persistence": fit.persistence, "long_run_variance": fit.long_run_variance,
        "half_life": fit.half_life, "converged": fit.converged, "stop": fit.stop,
        "message": fit.message, "omega_at_bound": fit.omega_at_bound,
        "alpha_at_zero": fit.alpha_at_zero, "beta_at_zero": fit.beta_at_zero,
        "persistence_at_bound": fit.persistence_at_bound,
    }


def assert_fit_is_tools(fit, tool):
    assert (fit.n, fit.iterations, fit.evaluations) == (tool["n"], tool["iterations"],
                                                        tool["evaluations"])
    assert_same_doubles(fit_doubles(fit), {k: tool[k] for k in fit_doubles(fit)})
    # Its own JSON is the tool's line, but for what names the series and the
    # seconds.
    naming = ("file", "column", "name", "seconds")
    assert_same_doubles({k: v for k, v in fit.to_dict().items() if k not in naming},
                        {k: v for k, v in tool.items() if k not in naming})


def flushing_series(shipped):
    """The shipped series scaled down until some of its squares fall below
    the least normal double: where the process flushes them (x86) they count
    as 0, and the fit says so; with gradual underflow they would not."""
    least = np.min(np.abs(shipped[shipped != 0]))
    k = 0
    while (least * 2.0 ** k) ** 2 >= 2.2250738585072014e-308:
        k -= 1
    return shipped * 2.0 ** k


def test_shipped_series_text_json_and_forecast(shipped, options, tmp_path):
    write_series(tmp_path / "data.dat", shipped)
    status, out, _ = run_tool(options.garch_fit, ["--json", "data.dat"], tmp_path)
    assert status == 0
    fit = garch11.fit(shipped, name="data.dat")
    assert_fit_is_tools(fit, json_lines(out)[0])
    status, text, _ = run_tool(options.garch_fit, ["data.dat"], tmp_path)
    assert fit.summary() == text
    # Forecasts and tail risks, both ways, at the tool's levels.
    status, out, _ = run_tool(options.garch_fit,
                              ["--json", "--forecast", "5", "--var", "0.01,0.025,0.5", "data.dat"],
                              tmp_path)
    tool = json_lines(out)[0]
    forecast = fit.forecast(5)
    assert_same_doubles(forecast.variance, tool["forecast_variance"])
    assert_same_doubles(forecast.sum, tool["forecast_variance_sum"])
    risks = fit.value_at_risk([0.01, 0.025, 0.5])
    assert_same_doubles(risks, {"var": tool["var"], "es": tool["es"]})
    mine = fit.to_dict(forecast=5, levels=[0.01, 0.025, 0.5])
    assert_same_doubles({k: v for k, v in mine.items() if k not in ("seconds",)},
                        {k: v for k, v in tool.items() if k not in ("seconds",)})


def test_variances_and_residuals_are_the_recursion_the_fit_scores(shipped):
    fit = garch11.fit(shipped)
    h = fit.conditional_variance
    z = fit.standardized_residuals
    assert h.shape == (shipped.size,) and z.shape == (shipped.size - 1,)
    # s is the sum of y_t^2 / h_t + ln h_t over t = 1 .. n-1 at these h.
    s = math.fsum(shipped[1:] ** 2 / h[:-1] + np.log(h[:-1]))
    assert s == pytest.approx(fit.s, rel=1e-12)
    assert np.array_equal(z, shipped[1:] / np.sqrt(h[:-1]))
    # The next value's variance starts the forecast.
    assert fit.forecast(1).variance[0] == h[-1]
    assert garch11.likelihood(shipped, fit.omega, fit.alpha, fit.beta) == fit.s


@pytest.mark.parametrize("threads", [1, 4])
def test_panel_by_columns_and_by_list(options, tmp_path, threads):
    panel = simulated_panel(7, 800, 6)
    # Series of other lengths, one on a bound (a white noise: alpha = 0).
    white = np.round(np.random.default_rng(3).standard_normal(300), 6)
    write_panel(tmp_path / "panel.txt", panel.T)
    write_series(tmp_path / "white.dat", white)
    status, out, _ = run_tool(options.garch_fit,
                              ["--json", "--columns", "panel.txt", "white.dat"], tmp_path)
    tool = json_lines(out)
    fits = garch11.fit_many(panel, threads=threads)
    assert [f.name for f in fits] == [f"Y[:, {j}]" for j in range(6)]
    for fit, line in zip(fits, tool):
        assert_fit_is_tools(fit, line)
    listed = garch11.fit_many([panel[:, j] for j in range(6)] + [white], threads=threads)
    for fit, line in zip(listed, tool):
        assert_fit_is_tools(fit, line)
    # The JSON writes the white noise's alpha of 0 as 0; it is still a double.
    assert listed[-1].alpha_at_zero and type(listed[-1].to_dict()["alpha"]) is float
    # Named as the tool names them, their text is the tool's.
    status, text, _ = run_tool(options.garch_fit, ["--columns", "panel.txt", "white.dat"], tmp_path)
    # (with --columns, white.dat is a panel of one column)
    names = [f"panel.txt: column {j + 1}" for j in range(6)] + ["white.dat: column 1"]
    named = garch11.fit_many([panel[:, j] for j in range(6)] + [white], threads=threads,
                             names=names)
    assert "".join(fit.summary() for fit in named) == text


def test_flushing_series_fits_as_the_tool_fits_it(shipped, options, tmp_path):
    y = flushing_series(shipped)
    write_series(tmp_path / "tiny.dat", y)
    status, out, _ = run_tool(options.garch_fit, ["--json", "tiny.dat"], tmp_path)
    tool = json_lines(out)[0]
    assert "counted as 0" in tool["message"]
    assert_fit_is_tools(garch11.fit(y), tool)
    assert_same_doubles(garch11.likelihood(y, tool["omega"], tool["alpha"], tool["beta"]),
                        tool["s"])
    # On worker threads too: a panel of it and its half.
    write_panel(tmp_path / "tiny2.txt", [y, y * 0.5])
    status, out, _ = run_tool(options.garch_fit, ["--json", "--columns", "tiny2.txt"], tmp_path)
    tool = json_lines(out)
    assert all("counted as 0" in line["message"] for line in tool)
    fits = garch11.fit_many([y, y * 0.5, y], threads=3)
    for fit, line in zip(fits, tool + tool[:1]):
        assert_fit_is_tools(fit, line)


def test_interpreter_keeps_gradual_underflow():
    least_normal = 2.2250738585072014e-308
    garch11.fit(np.sin(np.arange(50.0)))
    garch11.fit_many([np.sin(np.arange(50.0))] * 2, threads=2)
    # The caller's control is back: halving the least normal double gives
    # the subnormal 2^-1023, not 0.
    assert bits(least_normal / 2) == 1 << 51
