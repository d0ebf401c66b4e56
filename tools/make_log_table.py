#!/usr/bin/env python3
"""Writes log_table_LIBRARY.inc: the constants of the table-driven logarithm in
src/vector_log.h, with the fallback window for the C library LIBRARY whose log
the kernel must reproduce, and prints the error bound the window rests on.

Method (Tang's table-driven logarithm, with an exact reduction).  For a
positive normal x with bit pattern b, let t = b - OFFSET (as integers):
    k = t >> 52,   j = (t >> 44) & 255,   m = x / 2^k  in [c0, 2 c0),
where c0 = the double with bits OFFSET (about 1/sqrt 2).  Entry j holds a
short reciprocal invc ~ 1/m over its interval, with
    r = m * invc - 1       computed by one fused multiply-add, *exactly*,
    log x = k ln2 + L_j + log1p(r),   L_j = -log(invc) = L_hi + L_lo,
and log1p(r) = r + r^2 Q(r) with Q a degree-5 polynomial.

Exactness of r: above 1 the m of an interval lie on the grid 2^-52 and invc
is a multiple of 2^-9; below 1, m lies on 2^-53 and invc is a multiple of
2^-8.  Either way m * invc - 1 is a multiple of 2^-61, and |r| < 2^-8 makes
it a 53-bit number.  The interval around 1 has invc = 1, so r = m - 1
(Sterbenz) and log x is computed to full relative precision there; its
neighbours take invc = 1 too where that gives a smaller error bound (there
log x is small and k ln2 + L_j would cancel against log1p(r)).

The error bound adds, for each interval and for the smallest and largest
|k|, the representation errors of ln2 and L_j, every rounding of the
kernel's evaluation and the fitting error of Q (sampled densely, with a 10 %
margin), relative to the smallest |log x| on the interval.  Those errors are
nearly all absolute, a few times 2^-53 r^2 on the intervals next to 1, so
relative to |log x| they weigh most where log x is smallest: a second bound,
the far one, holds where |log x| >= FAR_LOG (every interval's absolute error
over max(its smallest |log x|, FAR_LOG)), and it is some twenty times
smaller.  The fallback window is the C library's margin M plus the bound
(see vector_log.h), one window for each bound, M being how far beyond half
an ulp of double the C library's log may lie from the true log:
  glibc  its documented bound, 0.520 ulp: M = 0.020 ulp.
  x87    the x87 unit's fyl2x / fyl2xp1 (glibc on 32-bit x86, MinGW-w64),
         whose 64-bit result the caller rounds to double.  Intel bounds them
         by 1.35 ulp of the 64-bit format, AMD by 1; we assume 4, about three
         times the larger (the largest measured error is 0.92), plus the
         rounding of the ln 2 that fldln2 loads, relative to the result.  An
         ulp of 64 bits is 2^-11 of an ulp of double: M = (4 + 0.305) 2^-11.

L_hi and LN2_HI are multiples of 2^-42, so k * LN2_HI + L_hi is exact for
every |k| <= 1075 (one fused multiply-add in the kernel).

Everything is derived with exact rationals (fractions.Fraction) and mpmath at
200 bits; the output is the same on every machine.

Usage: make_log_table.py LIBRARY [OUTPUT] | --help   (LIBRARY: glibc or x87)
"""

import math
import os
import struct
import sys
from fractions import Fraction as F

import mpmath

from command_line import ArgumentParser, OutputFile

mpmath.mp.prec = 200

INDEX_BITS = 8
ENTRIES = 1 << INDEX_BITS
# c0 = 0x3FE6A8...: bits 0x3FE6A00000000000 + 2^43, half an interval above a
# table boundary, so that 1.0 sits in the middle of its interval
# [1 - 2^-10, 1 + 2^-9) and the interval where log x is smallest is short.
OFFSET = 0x3FE6A00000000000 + (1 << 43)
HI_GRID = F(1, 1 << 42)
POLY_DEGREE = 5
U53 = F(1, 1 << 53)           # unit roundoff of double
# The x87 log's assumed error bound, in ulps of its 64-bit result.
X87_BOUND_ULP64 = 4
# The window is a multiple of 1/WINDOW_GRID ulp.
WINDOW_GRID = 1 << 16
# Where |log x| >= FAR_LOG the far bound and window hold.  A power of two,
# so that the kernel's test of it, y * y - FAR_LOG^2 by one fused
# multiply-add, is exact in sign.  On the shipped data 316 of the 9999 steps
# have |log h| below 2^-4 (595 below 2^-3, 164 below 2^-5); with the x87
# log's margin 2^-4 gives the fewest fallbacks, 2^-3 and 2^-5 about as few.
FAR_LOG = F(1, 16)


def double_of_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def exact(x):
    """The rational value of a double or an mpf."""
    if isinstance(x, float):
        return F(x)
    sign, man, exp, _ = mpmath.mpf(x)._mpf_
    value = F(int(man)) * 2 ** exp if exp >= 0 else F(int(man), 1 << -exp)
    return -value if sign else value


def to_double(q):
    """Round a Fraction to the nearest double."""
    return float(mpmath.mpf(q.numerator) / q.denominator)


def up(q):
    """The smallest double >= the positive Fraction q."""
    d = to_double(q)
    return d if F(d) >= q else math.nextafter(d, math.inf)


def mp(q):
    return mpmath.mpf(q.numerator) / q.denominator


def make_entry(j, invc):
    """Entry j with reciprocal invc, or None if r = m * invc - 1 would not be
    exact (or small enough) on all of interval j."""
    first = F(double_of_bits(OFFSET + (j << 44)))
    last = F(double_of_bits(OFFSET + ((j + 1) << 44) - 1))
    r_first, r_last = first * invc - 1, last * invc - 1
    if max(abs(r_first), abs(r_last)) >= F(1, 256):
        return None
    if invc != 1 and (r_first * (1 << 61)).denominator != 1:
        return None
    lc = exact(-mpmath.log(mp(invc)))
    hi = F(round(lc / HI_GRID)) * HI_GRID
    lo = F(to_double(lc - hi))
    return dict(first=first, last=last, invc=invc, hi=hi, lo=lo,
                residual=abs(lc - hi - lo), r_min=min(r_first, r_last),
                r_max=max(r_first, r_last))


def build_table(score):
    """For each interval, the admissible reciprocal with the lowest score:
    the short reciprocals next to 1/m (multiples of 2^-9 above 1, of 2^-8
    below) and 1 itself, which the interval around 1 must take."""
    table = []
    for j in range(ENTRIES):
        first = F(double_of_bits(OFFSET + (j << 44)))
        last = F(double_of_bits(OFFSET + ((j + 1) << 44) - 1))
        q = 9 if first >= 1 else 8
        centre = round(2 * (1 << q) / (first + last))
        candidates = [F(a, 1 << q) for a in (centre - 1, centre, centre + 1)]
        if first < 1 <= last:
            candidates = []
        entries = [e for e in (make_entry(j, c) for c in candidates + [F(1)]) if e]
        table.append(min(entries, key=score))
    return table


def fit_polynomial(r_min, r_max):
    """Q(r) ~ (log1p(r) - r) / r^2 on [r_min, r_max], Chebyshev fit, double
    coefficients from the constant term up."""
    def q_exact(r):
        return mpmath.mpf(-0.5) if r == 0 else (mpmath.log1p(r) - r) / (r * r)
    coeffs, _ = mpmath.chebyfit(q_exact, [mp(r_min), mp(r_max)], POLY_DEGREE + 1,
                                error=True)
    coeffs = [float(c) for c in reversed(coeffs)]
    # The error of the double coefficients, sampled densely: the error curve
    # of a degree-5 fit has six extrema on the interval, 20000 samples pin
    # them to better than one part in a million of their height.
    worst = mpmath.mpf(0)
    samples = 20000
    for i in range(samples + 1):
        r = mp(r_min) + (mp(r_max) - mp(r_min)) * i / samples
        approx = mpmath.mpf(0)
        for c in reversed(coeffs):
            approx = approx * r + c
        worst = max(worst, abs(approx - q_exact(r)))
    return coeffs, exact(worst) * F(11, 10)  # 10 % margin over the samples


def horner_bound(coeffs, radius):
    """Max |Q| and the rounding error of evaluating Q by Horner's rule with
    fused multiply-adds, for |r| <= radius."""
    error = F(0)
    partial = F(0)
    for c in reversed(coeffs):
        partial = partial * radius + abs(F(c))
        error = error * radius + U53 * partial
    return partial, error


def entry_error_ulps(e, ln2, coeffs, q_error, least_log=0):
    """Upper bound, in units of the spacing of doubles next to the result,
    of |computed hi + lo - log x| for the x of entry e (all exponents) with
    |log x| >= least_log."""
    ln2_hi, ln2_lo, ln2_residual = ln2
    radius = max(abs(e["r_min"]), abs(e["r_max"]))
    q_max, q_round = horner_bound(coeffs, radius)
    r2 = radius * radius
    worst = F(0)
    # Each term is affine in |k| and |log x| grows like |k| ln2, so the
    # ratio is largest at the smallest or the largest |k|.
    for k in (0, 1, -1, 1075, -1075):
        c = abs(k * ln2_lo) + abs(e["lo"])                # C = k ln2_lo + L_lo
        e1 = U53 * (abs(k * ln2_hi + e["hi"]) + radius)   # |error of T + r|
        poly = r2 * (q_error + q_round + U53 * q_max)     # fit, Horner, r*r
        lo = r2 * q_max + e1 + c
        err = (abs(k) * ln2_residual + e["residual"]      # ln2 and L as hi + lo
               + U53 * c + U53 * (e1 + c)                 # C, e1 + C rounded
               + poly + U53 * lo)                         # lo rounded
        if k == 0 and e["invc"] == 1:
            # Every term is r^2 times a constant here and |log1p r| >=
            # |r| (1 - |r|): the relative error peaks at the widest r.
            size = radius * (1 - radius)
        else:
            # log m is monotone and k ln2 + log m keeps its sign on the
            # interval, so |log x| is smallest at an end.
            size = min(exact(abs(k * mpmath.log(2) + mpmath.log(mp(m))))
                       for m in (e["first"], e["last"])) * (1 - F(1, 1 << 40))
        # err bounds the error over the whole interval, so where |log x|
        # >= least_log it is at most err over that.
        worst = max(worst, err / (U53 * max(size, least_log)))
    return worst


def check_fast_two_sum(table, ln2_hi):
    """s = T + r in the kernel is split exactly only if |T| >= |r| or T = 0."""
    for e in table:
        radius = max(abs(e["r_min"]), abs(e["r_max"]))
        if e["invc"] != 1:
            assert abs(e["hi"]) >= radius, e
        assert F(ln2_hi) - max(abs(x["hi"]) for x in table) >= radius


def x87_ln2_rounding_ulp64():
    """The relative error of ln 2 rounded to 64 bits, as fldln2 loads it in
    round to nearest, in ulps of a 64-bit result (|v| < 2^64 ulp64(v)),
    rounded up to a thousandth."""
    ln2 = exact(mpmath.log(2))
    ln2_64 = F(round(ln2 * (1 << 64)), 1 << 64)
    rho = abs(ln2_64 - ln2) / ln2 * (1 << 64)
    return F(-(-rho.numerator * 1000 // rho.denominator), 1000)


def c_library_margin(library):
    """M for the C library, in ulps of double (see the docstring)."""
    if library == "glibc":
        return F(520, 1000) - F(1, 2)
    return (X87_BOUND_ULP64 + x87_ln2_rounding_ulp64()) / (1 << 11)


LIBRARIES = ("glibc", "x87")


def parse(args):
    parser = ArgumentParser(
        prog="make_log_table.py", usage="%(prog)s LIBRARY [OUTPUT] | --help",
        description="Writes the vector logarithm's table, polynomial and fallback window for "
                    "the C library LIBRARY to OUTPUT (default: log_table_LIBRARY.inc beside "
                    "this script).  Needs mpmath; takes a few seconds.",
        epilog="Exit status: 0 written; 1 OUTPUT cannot be written; 2 bad arguments.")
    parser.add_argument("library", metavar="LIBRARY", choices=LIBRARIES,
                        help="glibc (x86-64, ARM64) or x87 (32-bit x86: glibc, MinGW-w64)")
    parser.add_argument("output", nargs="?", metavar="OUTPUT", help="the file to write")
    options = parser.parse_args(args)
    if options.output is None:
        options.output = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                      f"log_table_{options.library}.inc")
    return options


def main():
    options = parse(sys.argv[1:])
    library = options.library
    # Opened first, so that a path that cannot be written fails at once.
    with OutputFile("make_log_table.py", options.output) as out:
        bound, window, r_min, r_max = write_table(out, library)
    print(f"{library}: error bound {float(bound[0]):.6f} ulp ({float(bound[1]):.6f} where "
          f"|log x| >= {float(FAR_LOG)}), C library margin "
          f"{float(c_library_margin(library)):.6f} ulp, window {float(window[0]):.6f} ulp "
          f"({float(window[1]):.6f}), r in [{float(r_min):.6g}, {float(r_max):.6g}]")


def window_of(margin, bound):
    """The window: the C library's margin plus our bound, rounded up to a
    multiple of 2^-16 (a coarser grid only widens it: rounded up to 2^-10 it
    took 3 % more fallbacks on the shipped data with glibc's margin)."""
    window = (margin + bound) * WINDOW_GRID
    return F(-(-window.numerator // window.denominator), WINDOW_GRID)


def write_table(out, library):
    """Writes the table for `library` to `out`; returns its error bounds and
    windows (everywhere, and where |log x| >= FAR_LOG) and the range of r."""
    margin = c_library_margin(library)
    ln2 = exact(mpmath.log(2))
    ln2_hi = F(round(ln2 / HI_GRID)) * HI_GRID
    ln2_lo = F(to_double(ln2 - ln2_hi))
    ln2_parts = (ln2_hi, ln2_lo, abs(ln2 - ln2_hi - ln2_lo))
    # First the reciprocals that keep r smallest; then, with the polynomial
    # fitted to that range, the ones that give each interval the lowest
    # error bound (near 1 that is 1 itself); then the final fit.
    table = build_table(lambda e: max(abs(e["r_min"]), abs(e["r_max"])))
    r_min, r_max = min(e["r_min"] for e in table), max(e["r_max"] for e in table)
    coeffs, q_error = fit_polynomial(r_min, r_max)
    table = build_table(lambda e: entry_error_ulps(e, ln2_parts, coeffs, q_error))
    check_fast_two_sum(table, ln2_hi)
    r_min, r_max = min(e["r_min"] for e in table), max(e["r_max"] for e in table)
    coeffs, q_error = fit_polynomial(r_min, r_max)
    bound = max(entry_error_ulps(e, ln2_parts, coeffs, q_error) for e in table)
    # The kernel takes the far window where its rounded log y has |y| >=
    # FAR_LOG; then |log x| >= |y| (1 - 2^-52) / (1 + 2^-53 bound).
    far_bound = max(entry_error_ulps(e, ln2_parts, coeffs, q_error,
                                     FAR_LOG * (1 - F(1, 1 << 50))) for e in table)
    window, far_window = window_of(margin, bound), window_of(margin, far_bound)

    lines = [
        f"// generated by tools/make_log_table.py {library}, do not edit",
        f"// log1p fit on r in [{float(r_min):.6g}, {float(r_max):.6g}];"
        f" error bound of hi + lo: {float(bound):.6f} ulp;"
        f" C library margin {float(margin):.6f} ulp; window {window.numerator}/{window.denominator} ulp",
        f"// where |log x| >= {float(FAR_LOG)}: error bound {float(far_bound):.6f} ulp;"
        f" window {far_window.numerator}/{far_window.denominator} ulp",
        "",
        f"inline constexpr std::uint64_t log_offset_bits = 0x{OFFSET:016X};",
        f"inline constexpr double log_ln2_hi = {float(ln2_hi).hex()};",
        f"inline constexpr double log_ln2_lo = {float(ln2_lo).hex()};",
        f"inline constexpr double log_assumed_c_library_margin_ulps = {up(margin).hex()};",
        f"inline constexpr double log_error_bound_ulps = {float(bound).hex()};",
        f"inline constexpr double log_window_ulps = {float(window).hex()};",
        f"inline constexpr double log_ziv_factor = {up(1 / (1 - 2 * window)).hex()};",
        f"inline constexpr double log_far_from = {float(FAR_LOG).hex()};",
        f"inline constexpr double log_far_error_bound_ulps = {float(far_bound).hex()};",
        f"inline constexpr double log_far_window_ulps = {float(far_window).hex()};",
        f"inline constexpr double log_far_ziv_factor = {up(1 / (1 - 2 * far_window)).hex()};",
        "inline constexpr double log_poly[] = {",
    ]
    lines += [f"    {c.hex()}," for c in coeffs]
    lines += ["};", "", "// {1/c, -log(1/c) high part, low part, unused}",
              "alignas(64) inline constexpr LogTableEntry log_table[] = {"]
    for e in table:
        lines.append(f"    {{{float(e['invc']).hex()}, {float(e['hi']).hex()}, "
                     f"{float(e['lo']).hex()}, 0.0}},")
    lines += ["};", ""]
    out.write("\n".join(lines))
    return (bound, far_bound), (window, far_window), r_min, r_max


if __name__ == "__main__":
    main()
