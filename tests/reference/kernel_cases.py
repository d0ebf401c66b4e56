#!/usr/bin/env python3
"""Writes the reference cases for the kernel tests, one case a line.

The reference is computed here, apart from the C++ kernels, in exact
arithmetic: each fused multiply-add is evaluated as an exact rational and
rounded once to double; additions, subtractions and divisions are Python's
IEEE double operations, each rounded on its own.  No intermediate may be
subnormal (the program flushes those to zero; the reference refuses them
rather than model it), so every case is one where flushing never enters.

The likelihood's logarithm is the one thing this script does not evaluate:
its last bit belongs to the C library of the platform under test.  A
likelihood case therefore gives every conditional variance h_t of the
recursion, and the test adds up cur/h_t + log(h_t) with that platform's log.

Line formats (NAME without spaces; doubles as 16 hex digits of their IEEE bits):
  vvar NAME N V_0 .. V_(N-1) EXPECTED
  likelihood NAME COUNT CONSTANT SHOCK VARIANCE START LEN Y2_0 .. Y2_(LEN-1) STEPS H_1 .. H_STEPS

Usage: kernel_cases.py DATA_FILE OUTPUT    (DATA_FILE: the shipped data.dat)
       kernel_cases.py --help              prints the usage
"""

import math
import random
import sys

import exact_cases
from exact_cases import SMALLEST_NORMAL, bits


def checked(x):
    if x != 0.0 and abs(x) < SMALLEST_NORMAL:
        raise ValueError("subnormal intermediate %r" % x)
    return x


def fma(a, b, c):
    """a*b + c rounded once (round to nearest, ties to even)."""
    return checked(exact_cases.fma(a, b, c))


def eight_way_sum(terms, add):
    """Both passes of the variance: eight partial sums over the first
    8*floor(n/8) terms, combined ((p0+p4)+(p2+p6))+((p1+p5)+(p3+p7)), then
    the tail one term at a time.  `add(total, term)` adds one term."""
    n = len(terms)
    blocked = n // 8 * 8
    total = 0.0
    if blocked:
        p = [0.0] * 8
        for i in range(blocked):
            p[i % 8] = add(p[i % 8], terms[i])
        total = checked(checked(checked(p[0] + p[4]) + checked(p[2] + p[6]))
                        + checked(checked(p[1] + p[5]) + checked(p[3] + p[7])))
    for i in range(blocked, n):
        total = add(total, terms[i])
    return total


def vvar(values):
    n = len(values)
    if n == 0:
        return 0.0
    mean = checked(eight_way_sum(values, lambda s, v: checked(s + v)) / float(n))
    deviations = [checked(v - mean) for v in values]
    squares = eight_way_sum(deviations, lambda s, d: fma(d, d, s))
    divisor = float((n - 1) & 0xFFFFFFFF)
    return math.nan if divisor == 0.0 else checked(squares / divisor)


def variances(constant, shock, variance, start, squared, count):
    """h_1 .. h_(count-1) of the recursion."""
    h, out = start, []
    for t in range(1, count):
        u = fma(h, variance, constant)
        h = fma(squared[t - 1], shock, u)
        checked(squared[t] / h)
        out.append(h)
    return out


def vvar_line(name, values):
    return " ".join(["vvar", name.replace(" ", "_"), str(len(values))] + [bits(v) for v in values]
                    + [bits(vvar(values))])


def likelihood_line(name, params, squared, count=None):
    count = len(squared) if count is None else count
    hs = variances(*params, squared, count)
    return " ".join(["likelihood", name.replace(" ", "_"), str(count)] + [bits(p) for p in params]
                    + [str(len(squared))] + [bits(y) for y in squared]
                    + [str(len(hs))] + [bits(h) for h in hs])


def normal_series(rng, n, scale, offset=0.0):
    return [offset + scale * rng.gauss(0.0, 1.0) for _ in range(n)]


def garch_squares(rng, n, scale, params):
    """Squared returns of a GARCH(1,1) path whose returns have about `scale`
    as their standard deviation."""
    constant, shock, variance = params
    h = constant / (1.0 - shock - variance)
    out = []
    for _ in range(n):
        y = math.sqrt(h) * rng.gauss(0.0, 1.0)
        out.append(y * y)
        h = constant + shock * y * y + variance * h
    return [scale * scale * y for y in out]


DRIVER = (0.001, 0.85, 0.01)
OTHER_PARAMETERS = [(0.05, 0.10, 0.85), (1e-6, 0.20, 0.75), (0.3, 0.02, 0.97)]


def cases(shipped):
    rng = random.Random(20261222)

    # Variance: the short counts around the eight-lane blocking, exact
    # series, then random series at several scales and offsets.
    yield vvar_line("empty", [])
    yield vvar_line("one value", [3.5])
    yield vvar_line("one and four", [1.0, 4.0])
    for n in (7, 8, 9, 16, 17):
        yield vvar_line("0..%d" % (n - 1), [float(i) for i in range(n)])
    for n in (2, 7, 8, 9, 100):
        yield vvar_line("%d equal values" % n, [5.0] * n)
    for scale, offset in ((1e-4, 0.0), (1.0, 0.0), (1e4, 0.0), (1.0, 1e3), (1e-3, -7.0)):
        for n in (3, 8, 15, 23, 64, 1001, 10003):
            yield vvar_line("normal n=%d scale=%g offset=%g" % (n, scale, offset),
                            normal_series(rng, n, scale, offset))
    # Many short series with an offset: the deviations then carry low bits
    # that an unfused square would round away.
    for k in range(60):
        n = 8 + k % 17
        yield vvar_line("short n=%d #%d" % (n, k),
                        normal_series(rng, n, 10.0**rng.uniform(-3, 3), rng.uniform(-50, 50)))
    yield vvar_line("shipped data", shipped)

    # Likelihood: counts that read nothing, one and a few terms, then
    # simulated paths at several scales and parameters, then full length.
    for count in (0, 1, -1, -2147483648):
        yield likelihood_line("count %d" % count, DRIVER + (1.0,), [], count)
    yield likelihood_line("nan start", DRIVER + (math.nan,), [0.5, 1.5, 2.5, 0.25, 4.0])
    yield likelihood_line("one term", DRIVER + (0.7,), [2.0, 3.0])
    for scale in (1e-4, 1e-2, 1.0, 1e2, 1e4):
        for params in [DRIVER] + OTHER_PARAMETERS:
            for n in (3, 9, 40, 257):
                squares = garch_squares(rng, n, scale, params)
                start = vvar([math.sqrt(y) for y in squares])
                yield likelihood_line("garch n=%d scale=%g params=%r" % (n, scale, params),
                                      params + (start,), squares)
    # Many short paths with random parameters: over a few steps each rounding
    # of the recursion still shows in the sum.
    for k in range(200):
        n = 2 + k % 11
        shock, variance = rng.uniform(0.01, 0.5), rng.uniform(0.0, 0.45)
        params = (10.0**rng.uniform(-6, 0), shock, variance)
        scale = 10.0**rng.uniform(-4, 4)
        yield likelihood_line("short n=%d #%d" % (n, k),
                              params + (scale * scale * rng.uniform(0.5, 2.0),),
                              garch_squares(rng, n, scale, params))
    yield likelihood_line("zero squares", (0.2, 0.3, 0.4, 0.0), [0.0] * 50)
    yield likelihood_line("shipped data, driver parameters",
                          DRIVER + (vvar(shipped),), [y * y for y in shipped])
    squares = garch_squares(rng, 10000, 3.0, OTHER_PARAMETERS[0])
    yield likelihood_line("full length, other parameters",
                          OTHER_PARAMETERS[0] + (2.5,), squares)


def main(argv):
    exact_cases.write_cases(argv, "kernel_cases.py",
                            "Writes the exact reference cases of the kernel tests to OUTPUT.",
                            10000, cases)


if __name__ == "__main__":
    main(sys.argv)
