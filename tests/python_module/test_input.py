"""What the module takes and refuses: any real numbers NumPy makes float64,
copied and never modified; garch-fit's messages as ValueError, TypeError
for what holds no numbers, bad options before any fit."""

import numpy as np
import pytest

import garch11
from conftest import run_tool, write_series


@pytest.fixture(scope="module")
def series():
    return np.round(np.random.default_rng(1).standard_normal(400), 6)


def same_fit(a, b):
    return a.params.tobytes() == b.params.tobytes() and a.s == b.s


def test_every_form_of_the_same_numbers_fits_alike(series):
    reference = garch11.fit(series)
    wide = np.zeros((series.size, 3))
    wide[:, 1] = series
    strided = np.zeros(2 * series.size)
    strided[::2] = series
    forms = {
        "list": series.tolist(),
        "tuple": tuple(series.tolist()),
        "column of a C-order array": wide[:, 1],
        "every other element": strided[::2],
        "reversed twice": series[::-1][::-1],
        "big-endian": series.astype(">f8"),
        "Fortran-order column": np.asfortranarray(wide)[:, 1],
        "object array": np.array(series.tolist(), dtype=object),
    }
    for name, y in forms.items():
        assert same_fit(garch11.fit(y), reference), name
    # float32 and integers: the float64 NumPy converts them to.
    single = series.astype(np.float32)
    assert same_fit(garch11.fit(single), garch11.fit(single.astype(np.float64)))
    counts = np.arange(60) % 7 - 3
    assert same_fit(garch11.fit(counts), garch11.fit(counts.astype(np.float64)))
    assert same_fit(garch11.fit_many(wide[:, 1:2])[0], reference)


def test_pandas_series_where_installed(series):
    pandas = pytest.importorskip("pandas")
    assert same_fit(garch11.fit(pandas.Series(series)), garch11.fit(series))


def test_callers_array_is_not_touched(series):
    y = series.copy()
    y.setflags(write=False)  # a read-only array is taken as it is
    fit = garch11.fit(y)
    garch11.roll(y, window=300, refit_every=50)
    garch11.likelihood(y, fit.omega, fit.alpha, fit.beta)
    assert y.tobytes() == series.tobytes()
    held = fit.conditional_variance
    held[:] = 0  # the arrays handed out are the caller's own
    assert fit.conditional_variance[0] != 0


@pytest.mark.parametrize("values, message", [
    ([1.0, 2.0, 3.0], "too few values: 3, a fit needs at least 10"),
    ([], "too few values: 0, a fit needs at least 10"),
    ([2.5] * 20, "the sample variance is 0"),
    ([0.0] * 20, "the sample variance is 0"),
    ([1.0, -1.0] * 5 + [float("nan")], "value 11 is not finite"),
    ([1.0, -1.0] * 5 + [float("-inf")], "value 11 is not finite"),
    ([1.0, -1.0] * 5 + [None], "value 11 is not finite"),  # NumPy's NaN
    ([1e200, -1.0] * 10, "the square of value 1 is not finite (the largest double is 1.8e308)"),
    ([1e-152, -1e-152] * 10, "the sample variance is too small to fit"),
])
def test_refused_series_raise_garch_fits_line(options, tmp_path, values, message):
    # garch-fit's line for a file holding what it can read of the series
    # (its reader refuses a NaN itself, so such a series is the fit's alone).
    if all(v is not None and np.isfinite(v) for v in values):
        write_series(tmp_path / "y", values)
        status, _, err = run_tool(options.garch_fit, ["y"], tmp_path)
        assert status == 1
        tool_line = err.strip()
    else:
        tool_line = "y: cannot fit: " + message
    with pytest.raises(ValueError) as raised:
        garch11.fit(values)
    assert str(raised.value) == tool_line
    assert tool_line.startswith("y: cannot fit: " + message)
    with pytest.raises(ValueError, match=r"^Y\[1\]: cannot fit: "):
        garch11.fit_many([np.sin(np.arange(30.0)), values], threads=2)


@pytest.mark.parametrize("y", [["1", "2"] * 10, np.arange(20) * 1j,
                               [object()] * 20, np.array(["x"] * 20), "1 2 3 4 5 6 7 8 9 10"])
def test_what_holds_no_real_numbers_is_a_type_error(y):
    with pytest.raises(TypeError, match="y must hold real numbers"):
        garch11.fit(y)


@pytest.mark.parametrize("call, message", [
    (lambda y: garch11.fit(y, max_persistence=1.0), "max_persistence must lie in \\(0, 1\\)"),
    (lambda y: garch11.fit(y, max_persistence=float("nan")), "not nan"),
    (lambda y: garch11.fit(y, max_iterations=0), "max_iterations must be at least 1"),
    (lambda y: garch11.fit(np.zeros((20, 2))), "y must be one-dimensional, not of shape \\(20, 2\\)"),
    (lambda y: garch11.fit(3.0), "y must be one-dimensional, not of shape \\(\\)"),
    (lambda y: garch11.fit_many(y, threads=0), "threads must be None or 1 to 1024"),
    (lambda y: garch11.fit_many(y[0]), "Y must be a list of series or a two-dimensional array"),
    (lambda y: garch11.fit_many(y, names=["a"]), "1 names for 2 series"),
    (lambda y: garch11.fit(y[0]).forecast(0), "horizon must be 1 to 100000"),
    (lambda y: garch11.fit(y[0]).value_at_risk([0.6]), "must lie in \\(0, 0.5\\], not 0.6"),
    (lambda y: garch11.fit(y[0]).value_at_risk([0.01, 0.01]), "the level 0.01 is given twice"),
    (lambda y: garch11.roll(y[0], window=5), "a window of 5 values, fewer than a fit takes"),
    (lambda y: garch11.roll(y[0], window=100, start=50), "a first date t = 50 before"),
    (lambda y: garch11.roll(y[0], refit_every=0), "a refit every 0 dates"),
    (lambda y: garch11.roll_many(y, threads=2000), "threads must be None or 1 to 1024"),
])
def test_bad_options_raise_before_any_fit(call, message):
    # A panel whose fits would take long: an option refused first returns
    # at once.
    y = [np.sin(np.arange(400.0))] * 2
    with pytest.raises(ValueError, match=message):
        call(y)


def test_walk_refusals_are_garch_rolls_lines(options, tmp_path):
    y = np.sin(np.arange(50.0))
    write_series(tmp_path / "y", y)
    status, _, err = run_tool(options.garch_roll, ["--window", "100", "y"], tmp_path)
    with pytest.raises(ValueError) as raised:
        garch11.roll(y, window=100)
    assert str(raised.value) == err.strip()
    flat = np.concatenate([np.sin(np.arange(40.0)), np.ones(30)])
    with pytest.raises(ValueError, match=r"^y: cannot walk: t = 70: cannot fit: the sample variance is 0"):
        garch11.roll(flat, window=30, start=30 + 40)
