#!/usr/bin/python3
"""The Python module's overhead: garch11.fit on a 1500-day series (the
first 1500 values of data.dat) against the C++ call, fit_garch11, timed by
fit-call-time in a process of its own on the same core, in interleaved
rounds; fit_many's scaling over threads on a simulated panel beside the
C++ pool's (fit-call-time --threads N); and R's tseries::garch on the same
series and panel (bench/tseries_panel.R, run as it comes) where Rscript
and tseries are installed.  A measurement, not a test.

usage: python_overhead.py --module-dir DIR --fit-call-time EXE [--rounds R]
                          [--repeat K] [--panel SERIES] [--threads N,...]
                          [--no-tseries]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from command_line import ArgumentParser  # noqa: E402


def processor():
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    return "%s (cpu family %s, model %s)" % (fields.get("model name", "unknown"),
                                             fields.get("cpu family", "?"),
                                             fields.get("model", "?"))


def write_lines(path, series):
    with open(path, "w") as f:
        for y in series:
            f.write(" ".join(repr(float(v)) for v in y) + "\n")


def simulated_panel(count, days, seed=20270105):
    rng = np.random.default_rng(seed)
    panel = []
    for _ in range(count):
        omega, alpha = rng.uniform(0.01, 0.1), rng.uniform(0.03, 0.15)
        beta = rng.uniform(0.6, 0.97 - alpha)
        h, y = omega / (1 - alpha - beta), np.empty(days)
        for t in range(days):
            y[t] = rng.standard_normal() * h ** 0.5
            h = omega + alpha * y[t] ** 2 + beta * h
        panel.append(np.round(y, 6))
    return panel


def cpp_seconds_a_fit(program, path, *flags):
    done = subprocess.run([program, path, *flags], capture_output=True, text=True, check=True)
    return min(float(line) for line in done.stdout.split())


def main():
    parser = ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--fit-call-time", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeat", type=int, default=400, help="fits a round")
    parser.add_argument("--panel", type=int, default=600, help="series in the panel")
    parser.add_argument("--threads", default="1,4,14")
    parser.add_argument("--no-tseries", action="store_true")
    args = parser.parse_args()
    threads = [int(n) for n in args.threads.split(",")]
    if args.rounds < 1 or args.repeat < 1 or args.panel < 1 or min(threads) < 1:
        parser.error("counts must be at least 1")
    sys.path.insert(0, os.path.abspath(args.module_dir))
    import garch11

    with open(os.path.join(HERE, "..", "data.dat")) as f:
        y = np.array([float(token) for token in f.read().split()[:1500]])
    panel = simulated_panel(args.panel, 1500)
    work = tempfile.mkdtemp(prefix="python-overhead-")
    one, panel_file = os.path.join(work, "one.txt"), os.path.join(work, "panel.txt")
    write_lines(one, [y])
    # tseries_panel.R's clock counts milliseconds: the series 100 times over.
    hundred = os.path.join(work, "hundred.txt")
    write_lines(hundred, [y] * 100)
    write_lines(panel_file, panel)
    print(processor())

    # One fit, both on one core (the child inherits the affinity).
    cores = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cores[-1]})
    module, cpp, ratios = [], [], []
    garch11.fit(y)
    for _ in range(args.rounds):
        c = cpp_seconds_a_fit(args.fit_call_time, one, "--repeat", str(args.repeat), "--rounds", "1")
        started = time.perf_counter()
        for _ in range(args.repeat):
            garch11.fit(y)
        m = (time.perf_counter() - started) / args.repeat
        module.append(m)
        cpp.append(c)
        ratios.append(m / c)
    print("garch11.fit, 1500 values: %.4f ms a fit; fit_garch11 from C++: %.4f ms (best of %d "
          "rounds of %d); module / C++: %.3f best to best, %.3f the median round"
          % (1e3 * min(module), 1e3 * min(cpp), args.rounds, args.repeat,
             min(module) / min(cpp), statistics.median(ratios)))

    # The panel on N threads.
    os.sched_setaffinity(0, set(cores))
    by_threads = {}
    for n in threads:
        c = cpp_seconds_a_fit(args.fit_call_time, panel_file, "--threads", str(n), "--rounds", "3")
        best = float("inf")
        for _ in range(3):
            started = time.perf_counter()
            garch11.fit_many(panel, threads=n)
            best = min(best, (time.perf_counter() - started) / len(panel))
        by_threads[n] = (best, c)
    first_m, first_c = by_threads[threads[0]]
    for n in threads:
        m, c = by_threads[n]
        print("fit_many, %d series of 1500 values, %2d threads: %.4f ms a series (%.2f times the "
              "speed on %d); the C++ pool %.4f ms (%.2f times)"
              % (len(panel), n, 1e3 * m, first_m / m, threads[0], 1e3 * c, first_c / c))

    if args.no_tseries or not shutil.which("Rscript"):
        print("tseries: not measured")
    else:
        os.sched_setaffinity(0, {cores[-1]})
        for path, what in ((hundred, "the 1500-day series"), (panel_file, "the panel")):
            done = subprocess.run(["Rscript", os.path.join(HERE, "tseries_panel.R"), path, "3"],
                                  capture_output=True, text=True)
            print(done.stdout.strip() or "tseries on %s: %s" % (what, done.stderr.strip()))
        print("garch11.fit per fit, one thread: %.4f ms" % (1e3 * min(module)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
