"""fit_many and roll_many: the same bits on one thread as on many and as
one by one, in input order, with the interpreter's lock released."""

import threading
import time

import numpy as np

import garch11
from conftest import assert_same_doubles, simulated_panel


def every_double(fit):
    return [fit.omega, fit.alpha, fit.beta, fit.s, fit.log_likelihood, *fit.se, *fit.se_hessian,
            *fit.covariance.ravel(), *fit.covariance_hessian.ravel(), fit.persistence,
            fit.long_run_variance, fit.half_life, fit.iterations, fit.evaluations]


def test_fit_many_on_one_and_many_threads_is_fit_one_by_one():
    panel = simulated_panel(11, 600, 16)
    ragged = [panel[: 200 + 25 * j, j] for j in range(16)]
    one_by_one = [garch11.fit(y) for y in ragged]
    for threads in (1, 3, 16):
        fits = garch11.fit_many(ragged, threads=threads)
        assert [f.n for f in fits] == [y.size for y in ragged]
        for mine, alone in zip(fits, one_by_one):
            assert_same_doubles(every_double(mine), every_double(alone))
    assert garch11.fit_many([], threads=4) == []


def test_roll_many_is_roll_one_by_one():
    panel = simulated_panel(5, 400, 3)
    arguments = dict(window=300, refit_every=7, horizon=2, levels=(0.01, 0.1))
    walks = garch11.roll_many(panel, threads=3, **arguments)
    for j, walk in enumerate(walks):
        alone = garch11.roll(panel[:, j], **arguments)
        rows = {k: v for k, v in walk.items() if k != "summary"}
        assert_same_doubles(rows, {k: np.asarray(v).tolist() if isinstance(v, np.ndarray) else v
                                   for k, v in alone.items() if k != "summary"})
        seconds = ("seconds",)
        assert {k: v for k, v in walk["summary"].items() if k not in seconds} == \
            {k: v for k, v in alone["summary"].items() if k not in seconds}


def test_lock_is_released_while_the_fits_run():
    """A Python thread counts while fit_many runs on two threads: it must
    tick during the middle half of the call, which it cannot while the lock
    is held."""
    panel = simulated_panel(13, 2000, 4)
    Y = [panel[:, j % 4] for j in range(48)]
    started = time.perf_counter()
    garch11.fit_many(Y, threads=2)
    # Enough fits for half a second.
    Y *= max(1, int(0.5 / (time.perf_counter() - started)))
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    while not ticks:
        time.sleep(0.001)
    begin = time.perf_counter()
    garch11.fit_many(Y, threads=2)
    end = time.perf_counter()
    stop.set()
    counter.join()
    quarter = (end - begin) / 4
    during = [t for t in ticks if begin + quarter < t < end - quarter]
    assert len(during) >= 5, f"{len(during)} ticks in the middle of a {end - begin:.3f} s call"
