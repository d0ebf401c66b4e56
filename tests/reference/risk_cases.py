#!/usr/bin/env python3
"""Writes the reference cases of the forecast library's risk and backtest
tests, computed here apart from the C++ code:

  - the standard normal quantile Phi^-1(p) at doubles p over (1e-300, 1),
    solved in mpmath at 40 significant digits (Newton's method on mpmath's
    ncdf from scipy's ndtri), written to 25 digits;
  - the Gaussian value at risk sqrt(h) z and shortfall -sqrt(h) phi(z) / p
    in mpmath;
  - coverage backtests of 0/1 sequences of violations with known counts:
    Kupiec's statistic -2 ln of (1-p)^(T-x) p^x over (1-x/T)^(T-x) (x/T)^x,
    Christoffersen's independence statistic from the transition counts
    n_ij, -2 ln of (1-pi)^(n00+n10) pi^(n01+n11) over
    (1-pi01)^n00 pi01^n01 (1-pi11)^n10 pi11^n11, and their sum, each in
    mpmath with 0 ln 0 = 0; their p values are scipy's chi2.sf with 1, 1
    and 2 degrees of freedom.  Where scipy has the statistic itself
    (power_divergence, chi2_contingency's G test), it must agree; a
    statistic without data (no date; no transition) is written nan;
  - mean forecast losses, QLIKE y^2/h - ln(y^2/h) - 1 and (y^2 - h)^2, in
    mpmath over the doubles y and h, QLIKE over the dates with y != 0.

The doubles of the inputs are drawn by Python's random module from fixed
seeds and written as their bits, so the file is the same wherever it is made.

Line formats (doubles as 16 hex digits of their IEEE bits; the results in
decimal; SEQUENCE a string of 0 and 1, or - for none):
  quantile P Q
  gaussian H P VAR ES
  coverage NAME P SEQUENCE VIOLATIONS EXPECTED KUPIEC KUPIEC_P IND IND_P CC CC_P
  loss NAME N Y_0 .. Y_(N-1) H_0 .. H_(N-1) ZERO_RATIOS QLIKE MSE

Usage: risk_cases.py OUTPUT
       risk_cases.py --help    prints the usage
"""

import math
import os
import random
import struct
import sys

import mpmath
import scipy.special
import scipy.stats

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from command_line import ArgumentParser, OutputFile  # noqa: E402

mpmath.mp.dps = 40


def bits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def decimal(x):
    if isinstance(x, float) and math.isnan(x):
        return "nan"
    return mpmath.nstr(mpmath.mpf(x), 25, min_fixed=1, max_fixed=0)


def normal_quantile(p):
    p = mpmath.mpf(p)
    if p == 0.5:
        return mpmath.mpf(0)
    x = mpmath.mpf(scipy.special.ndtri(float(p)))
    for _ in range(100):
        step = (mpmath.ncdf(x) - p) / mpmath.npdf(x)
        x -= step
        if abs(step) < abs(x) * mpmath.mpf(10) ** -35:
            return x
    raise ArithmeticError("Newton's method did not settle at p = %r" % float(p))


def quantile_probabilities(rng):
    ps = [10.0 ** (-300 + 300 * i / 600) for i in range(601)]  # 1e-300 .. 1, log-spaced
    ps += [rng.uniform(0.0, 0.5) for _ in range(300)]
    ps += [rng.uniform(0.5, 1.0) for _ in range(100)]
    # Either side of the regions' ends: |p - 1/2| = 0.425 and r = 5.
    for edge in (0.075, 0.925, math.exp(-25.0)):
        x = edge
        for _ in range(4):
            x = math.nextafter(x, 0.0)
        for _ in range(9):
            ps.append(x)
            x = math.nextafter(x, 1.0)
    ps += [0.5, math.nextafter(0.5, 0.0), math.nextafter(0.5, 1.0), 2.0**-1022, 1e-300,
           math.nextafter(1.0, 0.0)]
    return [p for p in ps if 0.0 < p < 1.0]


def xlny(count, q):
    return mpmath.mpf(0) if count == 0 else count * mpmath.log(q)


def coverage(level, sequence):
    """(violations, expected, kupiec, independence) with nan where undefined."""
    p = mpmath.mpf(level)
    T, x = len(sequence), sum(sequence)
    nan = float("nan")
    if T == 0:
        return x, T * level, nan, nan
    rate = mpmath.mpf(x) / T
    kupiec = -2 * (xlny(T - x, 1 - p) + xlny(x, p) - xlny(T - x, 1 - rate) - xlny(x, rate))
    if T < 2:
        return x, T * level, kupiec, nan
    n = [[0, 0], [0, 0]]
    for a, b in zip(sequence, sequence[1:]):
        n[a][b] += 1
    pi = mpmath.mpf(n[0][1] + n[1][1]) / (T - 1)
    row = [mpmath.mpf(n[i][1]) / (n[i][0] + n[i][1]) if n[i][0] + n[i][1] else 0 for i in (0, 1)]
    independence = -2 * (xlny(n[0][0] + n[1][0], 1 - pi) + xlny(n[0][1] + n[1][1], pi)
                         - xlny(n[0][0], 1 - row[0]) - xlny(n[0][1], row[0])
                         - xlny(n[1][0], 1 - row[1]) - xlny(n[1][1], row[1]))
    return x, T * level, kupiec, independence, n


def agree(a, b, what):
    if not abs(a - b) <= 1e-9 * max(1.0, abs(b)):
        raise ArithmeticError("scipy's %s %r against %r" % (what, a, b))


def coverage_line(name, level, sequence):
    result = coverage(level, sequence)
    violations, expected, kupiec, independence = result[:4]
    T = len(sequence)
    if T > 0:
        stat, p = scipy.stats.power_divergence([violations, T - violations],
                                               [T * level, T * (1 - level)],
                                               lambda_="log-likelihood")
        agree(stat, float(kupiec), "Kupiec statistic")
    if len(result) == 5:
        table = result[4]
        if all(sum(r) for r in table) and all(table[0][j] + table[1][j] for j in (0, 1)):
            g = scipy.stats.chi2_contingency(table, correction=False, lambda_="log-likelihood")
            agree(g[0], float(independence), "G statistic of independence")

    def tail(statistic, dof):
        return float("nan") if isinstance(statistic, float) else \
            scipy.stats.chi2.sf(float(statistic), dof)

    both = kupiec + independence if not isinstance(independence, float) else float("nan")
    fields = [decimal(kupiec), decimal(tail(kupiec, 1)), decimal(independence),
              decimal(tail(independence, 1)), decimal(both), decimal(tail(both, 2))]
    return " ".join(["coverage", name, bits(level), "".join(map(str, sequence)) or "-",
                     str(violations), decimal(expected)] + fields)


def coverage_cases(rng):
    def bernoulli(T, rate):
        return [1 if rng.random() < rate else 0 for _ in range(T)]

    def spaced(T, every, first=0):
        return [1 if t >= first and (t - first) % every == 0 else 0 for t in range(T)]

    clustered = [0] * 1000
    for start in (100, 480, 870):
        clustered[start:start + 10] = [1] * 10
    yield "no_date", 0.01, []
    yield "one_date_no_violation", 0.05, [0]
    yield "one_date_violation", 0.05, [1]
    for pair in ([0, 1], [1, 0], [1, 1], [0, 0]):
        yield "two_dates_%d%d" % tuple(pair), 0.05, pair
    yield "no_violation", 0.01, [0] * 250
    yield "every_date", 0.05, [1] * 250
    yield "every_date_long", 0.01, [1] * 5000
    yield "no_two_in_a_row_alternating", 0.05, [1 - t % 2 for t in range(101)]
    yield "no_two_in_a_row_every_20th", 0.05, spaced(1000, 20, 7)
    yield "exactly_the_expected_count", 0.05, spaced(100, 20, 3)
    # Expected counts a rounding away from the count: 0.07 * 100 and
    # 0.03 * 700 are not whole in doubles.
    yield "expected_count_off_by_a_rounding_0.07", 0.07, spaced(100, 14, 5)
    yield "expected_count_off_by_a_rounding_0.03", 0.03, spaced(700, 34)
    # A level whose expected count is an ulp from the count, where the
    # statistic's rounding could fall below 0.
    yield ("expected_count_an_ulp_away", float.fromhex("0x1.a492492492491p-3"),
           [int((t + 1) * 506 // 2464 != t * 506 // 2464) for t in range(2464)])
    yield "only_the_last_date", 0.01, [0] * 499 + [1]
    yield "only_the_first_date", 0.01, [1] + [0] * 499
    yield "clustered", 0.01, clustered
    yield "half_and_half_at_0.5", 0.5, [t % 3 == 0 and 1 or 0 for t in range(300)]
    yield "far_tail", 0.01, bernoulli(2000, 0.1)
    for T, level, rate in ((1000, 0.01, 0.01), (4000, 0.05, 0.06), (5000, 0.01, 0.012),
                           (1500, 0.025, 0.02), (250, 0.05, 0.05), (100000, 0.01, 0.0101)):
        yield "random_T=%d_p=%g_rate=%g" % (T, level, rate), level, bernoulli(T, rate)
    # Dependent violations: a two-state chain that stays in a violation.
    chain, state = [], 0
    for _ in range(3000):
        state = 1 if rng.random() < (0.3 if state else 0.01) else 0
        chain.append(state)
    yield "markov_chain", 0.01, chain


def loss_line(name, y, h):
    zero = sum(1 for v in y if v == 0.0)
    qlike_terms, mse_terms = [], []
    for v, w in zip(y, h):
        v2, w = mpmath.mpf(v) ** 2, mpmath.mpf(w)
        mse_terms.append((v2 - w) ** 2)
        if v != 0.0:
            r = v2 / w
            qlike_terms.append(r - mpmath.log(r) - 1)
    qlike = mpmath.fsum(qlike_terms) / len(qlike_terms) if qlike_terms else float("nan")
    mse = mpmath.fsum(mse_terms) / len(mse_terms) if mse_terms else float("nan")
    # scipy's view of the same means in doubles, for a check of this one.
    if qlike_terms:
        ratio = [(v * v) / w for v, w in zip(y, h) if v != 0.0]
        agree(sum(r - math.log(r) - 1 for r in ratio) / len(ratio), float(qlike), "QLIKE")
    return " ".join(["loss", name, str(len(y))] + [bits(v) for v in y] + [bits(w) for w in h]
                    + [str(zero), decimal(qlike), decimal(mse)])


def loss_cases(rng):
    def garch(n, scale, ratio_spread):
        h = [scale * scale * rng.uniform(0.5, 2.0) for _ in range(n)]
        y = [math.sqrt(w * rng.uniform(1.0 / ratio_spread, ratio_spread)) * rng.gauss(0, 1)
             for w in h]
        return y, h

    for n, scale in ((1, 1.0), (10, 1e-2), (1000, 1e-2), (5000, 3.0)):
        yield ("garch_n=%d_scale=%g" % (n, scale),) + garch(n, scale, 1.5)
    y, h = garch(200, 0.01, 1.2)
    for t in (0, 17, 199):
        y[t] = 0.0
    yield "three_zero_returns", y, h
    yield "every_return_zero", [0.0, -0.0, 0.0], [1.0, 2.0, 3.0]
    yield "forecast_exact", [2.0, -3.0], [4.0, 9.0]
    yield "near_the_forecast", [1.0 + 1e-9, 1.0 - 3e-8], [1.0, 1.0]


def lines():
    rng = random.Random(20270104)
    for p in quantile_probabilities(rng):
        yield "quantile %s %s" % (bits(p), decimal(normal_quantile(p)))
    for h in (1.0, 2.5e-4, 3e-7, 42.0):
        for p in (0.5, 0.25, 0.1, 0.05, 0.025, 0.01, 0.005, 0.001, 1e-4, 1e-6):
            z = normal_quantile(p)
            root = mpmath.sqrt(mpmath.mpf(h))
            yield "gaussian %s %s %s %s" % (bits(h), bits(p), decimal(root * z),
                                            decimal(-root * mpmath.npdf(z) / mpmath.mpf(p)))
    for name, level, sequence in coverage_cases(rng):
        yield coverage_line(name, level, sequence)
    for name, y, h in loss_cases(rng):
        yield loss_line(name, y, h)


def main(argv):
    parser = ArgumentParser(
        prog="risk_cases.py",
        description="Writes the reference cases of the value at risk, shortfall and backtest "
                    "tests to OUTPUT (needs mpmath and scipy).",
        epilog="Exit status: 0 written; 1 OUTPUT cannot be written; 2 bad arguments.")
    parser.add_argument("output", metavar="OUTPUT", help="the file to write")
    options = parser.parse_args(argv[1:])
    with OutputFile(parser.prog, options.output, newline="\n") as out:
        for line in lines():
            out.write(line + "\n")


if __name__ == "__main__":
    main(sys.argv)
