#!/usr/bin/env python3
"""Writes the exact reference cases of the forecast library's recursions: the
conditional variances h_1 .. h_n of a series, its standardized residuals
y_t / sqrt(h_t), and the variance forecasts h_n .. h_(n+H-1) with their sum.

Everything is evaluated here, apart from the C++ code, in exact rational
arithmetic: each fused multiply-add a*b + c exactly and rounded once to
double (round to nearest, ties to even); each product, quotient, square
root and sum as one IEEE double operation.  The recursions are
    h_t = fma(y_(t-1) * y_(t-1), alpha, fma(h_(t-1), beta, omega)),
    h'  = fma(h, alpha, fma(h, beta, omega))          (the forecast),
and the forecasts' sum is 0 + h_n + h_(n+1) + ... in that order.

Subnormal numbers are modelled both ways a process may run: "flush" as the
program runs on x86 (denormals-are-zero on every operand, flush-to-zero on
every result), and "gradual" as IEEE 754 has it.  A case whose bits are the
same both ways is written once with the mode "any"; otherwise twice, once
for each mode, and a test checks the one its process runs.  No case comes
near the boundary 2^-1022 itself, where processors differ in when they
call a result tiny.

The series come from splitmix64 shocks (tools/make_data.py) through IEEE
operations only, so they are the same doubles on every machine.

Line formats (doubles as 16 hex digits of their IEEE bits):
  variances NAME MODE OMEGA ALPHA BETA START N Y_0 .. Y_(N-1) H_1 .. H_N Z_1 .. Z_(N-1)
  forecast NAME MODE OMEGA ALPHA BETA NEXT H PATH_0 .. PATH_(H-1) SUM

Usage: forecast_cases.py DATA_FILE OUTPUT    (DATA_FILE: the shipped data.dat)
       forecast_cases.py --help              prints the usage
"""

import math
import sys

import exact_cases
from exact_cases import SMALLEST_NORMAL, bits
from kernel_cases import vvar
from make_data import shocks


class Arithmetic:
    """The double operations of one mode: flush=True zeroes every subnormal
    operand and result, keeping its sign."""

    def __init__(self, flush):
        self.flush = flush

    def _zeroed(self, x):
        if self.flush and x != 0.0 and abs(x) < SMALLEST_NORMAL:
            return math.copysign(0.0, x)
        return x

    def _operands(self, *values):
        return [self._zeroed(v) for v in values]

    def fma(self, a, b, c):
        return self._zeroed(exact_cases.fma(*self._operands(a, b, c)))

    def mul(self, a, b):
        a, b = self._operands(a, b)
        return self._zeroed(a * b)

    def add(self, a, b):
        a, b = self._operands(a, b)
        return self._zeroed(a + b)

    def div(self, a, b):
        a, b = self._operands(a, b)
        if b == 0.0:
            if a == 0.0 or math.isnan(a):
                return math.nan
            return math.copysign(math.inf, a) * math.copysign(1.0, b)
        return self._zeroed(a / b)

    def sqrt(self, a):
        (a,) = self._operands(a)
        return a if a == 0.0 else math.sqrt(a)  # sqrt(-0) = -0; no root is subnormal


def variances_case(arith, omega, alpha, beta, start, y):
    h, hs = start, []
    for t in range(1, len(y) + 1):
        u = arith.fma(h, beta, omega)
        h = arith.fma(arith.mul(y[t - 1], y[t - 1]), alpha, u)
        hs.append(h)
    zs = [arith.div(y[t], arith.sqrt(hs[t - 1])) for t in range(1, len(y))]
    return hs + zs


def forecast_case(arith, omega, alpha, beta, next_variance, horizon):
    h, path, total = next_variance, [], 0.0
    for _ in range(horizon):
        path.append(h)
        total = arith.add(total, h)
        h = arith.fma(h, alpha, arith.fma(h, beta, omega))
    return path + [total]


def both_modes(kind, name, head, compute):
    """The case's line for mode any, or one for each mode where they differ."""
    flushed, gradual = compute(Arithmetic(True)), compute(Arithmetic(False))
    same = [bits(a) for a in flushed] == [bits(b) for b in gradual]
    outcomes = [("any", flushed)] if same else [("flush", flushed), ("gradual", gradual)]
    return [" ".join([kind, name, mode] + head + [bits(x) for x in values])
            for mode, values in outcomes]


def variances_lines(name, params, start, y):
    head = [bits(x) for x in params + (start,)] + [str(len(y))] + [bits(x) for x in y]
    return both_modes("variances", name, head, lambda a: variances_case(a, *params, start, y))


def forecast_lines(name, params, next_variance, horizon):
    head = [bits(x) for x in params + (next_variance,)] + [str(horizon)]
    return both_modes("forecast", name, head,
                      lambda a: forecast_case(a, *params, next_variance, horizon))


def simulate(count, params, scale, seed):
    """A GARCH(1,1) path of returns with about `scale` as their standard
    deviation (IEEE operations only)."""
    omega, alpha, beta = params
    source = shocks(seed)
    h = omega / (1.0 - alpha - beta) if alpha + beta < 1.0 else omega * 100.0
    out = []
    for _ in range(count):
        y = math.sqrt(h) * next(source)
        out.append(scale * y)
        h = omega + alpha * (y * y) + beta * h
    return out


# (omega, alpha, beta) for returns of unit scale.
PARAMETERS = [(0.05, 0.10, 0.85), (1e-6, 0.20, 0.75), (0.3, 0.02, 0.97), (0.4, 0.6, 0.0),
              (0.2, 0.0, 0.8), (0.01, 0.05, 0.949999)]


def cases(shipped):
    lines = []
    seed = 1
    # Series at several lengths and scales: omega scales with the variance.
    for params in PARAMETERS:
        for scale in (1e-3, 1.0, 1e3):
            scaled = (params[0] * scale * scale, params[1], params[2])
            for n in (1, 2, 3, 9, 100) + ((1000,) if scale == 1.0 else ()):
                seed += 1
                y = simulate(n, params, scale, seed)
                start = vvar(y) if n > 1 else scale * scale  # vvar of one value is NaN
                name = "garch_n=%d_scale=%g_params=%g,%g,%g" % ((n, scale) + params)
                lines += variances_lines(name, scaled, start, y)
            # Forecasts from below, at and above the long-run variance.
            long_run = scaled[0] / (1.0 - scaled[1] - scaled[2])
            for factor in (0.1, 1.0, 7.0):
                for horizon in (1, 2, 10, 250):
                    lines += forecast_lines("from_%g_long_run_H=%d_scale=%g_params=%g,%g,%g"
                                            % ((factor, horizon, scale) + params),
                                            scaled, factor * long_run, horizon)
    # Zero returns, and a series that starts with a zero (z_1 = 0).
    lines += variances_lines("zero_returns", (0.2, 0.3, 0.4), 1.5, [0.0] * 12)
    lines += variances_lines("signed_zeros_and_a_shock", (0.2, 0.3, 0.4), 0.7,
                             [-0.0, 0.0, -2.5, -0.0, 1.25, 0.0])
    # Subnormals: squares below the least normal double over a variance that
    # decays into them (flushed, every h ends at 0 and the residuals at
    # infinities), a subnormal omega, and forecasts that decay through 2^-1022.
    tiny = [1e-155 * s for s in simulate(60, (0.05, 0.1, 0.85), 1.0, 99)]
    lines += variances_lines("subnormal_squares_decaying", (0.0, 0.5, 0.4), 1e-300, tiny)
    lines += variances_lines("subnormal_omega", (1e-310, 0.0, 0.0), 1.0,
                             [1e-160, -3e-158, 0.0, 2.0])
    lines += forecast_lines("decay_through_the_least_normal", (0.0, 0.3, 0.2), 1e-300, 120)
    lines += forecast_lines("subnormal_omega", (1e-312, 0.0, 0.5), 3e-305, 40)
    # The shipped series' first 2000 values.
    lines += variances_lines("shipped_2000", (2e-6, 0.08, 0.9), vvar(shipped), shipped)
    return lines


def main(argv):
    exact_cases.write_cases(argv, "forecast_cases.py",
                            "Writes the exact reference cases of the forecast tests to OUTPUT.",
                            2000, cases)


if __name__ == "__main__":
    main(sys.argv)
