"""100000 calls leave the process's memory where it was: each call's copies,
results and exceptions are freed.  Run in a fresh interpreter, whose
resident size (/proc/self/statm) is read after a warm-up and at the end."""

import os
import subprocess
import sys
import textwrap

import pytest

CALLS = textwrap.dedent("""
    import os, sys
    import numpy as np
    sys.path.insert(0, sys.argv[1])
    import garch11

    def resident_bytes():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    y = np.round(np.random.default_rng(2).standard_normal(40), 6)
    strided = np.repeat(y, 2)[::2]
    few = [1.0, 2.0, 3.0]

    def calls(count):
        # Each round: ten calls of every kind the module offers, a refusal
        # and a TypeError among them.
        for _ in range(count // 10):
            fit = garch11.fit(strided)
            fit.conditional_variance, fit.standardized_residuals, fit.params, fit.covariance
            fit.forecast(3)
            fit.value_at_risk()
            fit.to_dict()
            garch11.likelihood(y, 0.1, 0.1, 0.8)
            garch11.fit_many([y, y], threads=2)
            try:
                garch11.fit(few)
            except ValueError:
                pass
            try:
                garch11.fit(["a"] * 20)
            except TypeError:
                pass
            garch11.roll(y, window=39, start=39)

    calls(2000)
    before = resident_bytes()
    calls(100000)
    print(resident_bytes() - before)
""")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="no /proc/self/statm")
def test_no_growth_over_100000_calls(options):
    done = subprocess.run([sys.executable, "-c", CALLS, os.path.abspath(options.module_dir)],
                          capture_output=True, text=True, timeout=900)
    assert done.returncode == 0, done.stderr
    growth = int(done.stdout)
    # A leak of one small object a call would be 100000 times it: several
    # megabytes.  The allocator's own slack stays far below.
    assert growth < 4 * 2 ** 20, f"{growth} bytes more after 100000 calls"
