#!/usr/bin/env python3
"""Writes hard_logs.txt: inputs at which the logarithm is hard to round, for
the tests of the vector logarithm's fallback to the C library.

Two kinds of input, each found with mpmath at 160 bits (the true log) and
this machine's C library log (math.log calls it):

  misrounded   x in [e, e^600] where the C library's log(x) is not the double
               nearest the true log x.  The vector log gets the nearest one
               (or the other neighbour) by its own rounding, so a kernel step
               at such an x that skipped the fallback would change the result.
               Found among x = RN(exp(m)) for m halfway between two doubles,
               whose log lies next to a rounding midpoint.
  near_midpoint  x in [e, e^600] whose true log lies within 2^-15 ulp of the
               midpoint between two doubles, whatever the C library: a log
               with a 64-bit intermediate, as the x87 unit's, misrounds some
               of them (which ones, the test sees on its platform).  Found
               as the neighbour of RN(exp(m)) (m random) nearest a midpoint,
               their logs told apart by log(x0 + k ulp) = log x0 + log1p(k/M),
               M the significand of x0 as an integer.
  power_of_two x whose true log lies just beside +-2^e (e = 5 .. 9) and rounds
               to it: "above" within 0.019 of the spacing u above 2^e (there
               the C library's error bound, 0.519 ulp counted in u, allows
               the double below 2^e), "below" within u/4 under 2^e.

Excluded: x in [2^53, 2^54), where x - 1 is not exact and the likelihood
tests could not build h = x from it.

Line formats (doubles as 16 hex digits of their IEEE bits):
  misrounded X C_LIBRARY_LOG NEAREST_LOG
  near_midpoint X NEAREST_LOG
  power_of_two above|below X NEAREST_LOG

Usage: make_hard_logs.py [OUTPUT]        (default: hard_logs.txt beside this script)
       make_hard_logs.py --check FILE    fails unless FILE is exactly what it writes
       make_hard_logs.py --help          prints the usage
"""

import math
import os
import struct
import sys

import mpmath

# The same generator as the shipped data's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from command_line import generator_main  # noqa: E402
from make_data import splitmix64  # noqa: E402

mpmath.mp.prec = 160

MISROUNDED_COUNT = 64
NEAR_MIDPOINT_COUNT = 64
SEED = 20261222


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def hex_bits(x):
    return "%016x" % bits(x)


def nearest(v):
    """The double nearest the mpf v (mpmath rounds to nearest here)."""
    return float(v)


def usable(x):
    return not (2.0**53 <= x < 2.0**54)


def misrounded():
    found = []
    random = splitmix64(SEED)
    while len(found) < MISROUNDED_COUNT:
        m = 1.0 + 599.0 * (next(random) >> 11) * 2.0**-53
        midpoint = (mpmath.mpf(m) + mpmath.mpf(math.nextafter(m, math.inf))) / 2
        x = nearest(mpmath.exp(midpoint))
        if not usable(x):
            continue
        library, true = math.log(x), nearest(mpmath.log(x))
        if library != true:
            found.append((x, library, true))
    return found


def near_midpoints():
    found = []
    random = splitmix64(SEED ^ 0x87)
    scale_bits = 200
    scale = 1 << scale_bits
    reach = 8192  # neighbours tried on each side
    while len(found) < NEAR_MIDPOINT_COUNT:
        m = 1.0 + 599.0 * (next(random) >> 11) * 2.0**-53
        x0 = nearest(mpmath.exp(m))
        significand, exponent = math.frexp(x0)
        big_m = int(significand * 2**53)  # x0 = big_m 2^(exponent - 53)
        log_x0 = int(mpmath.log(x0) * scale)
        ulp_log = scale >> (52 - math.frexp(m)[1] + 1)  # spacing of doubles at log x0
        best = None
        for k in range(-reach, reach + 1):
            x = math.ldexp(big_m + k, exponent - 53)
            if not usable(x) or math.frexp(x)[1] != exponent:
                continue
            # log1p(k/M) to well below 2^-150: |k/M| < 2^-39.
            t = (k * scale) // big_m
            v = log_x0 + t - (t * t >> (scale_bits + 1)) + (t * t * t // (3 * scale * scale))
            distance = abs(v % ulp_log - ulp_log // 2) / ulp_log
            if best is None or distance < best[0]:
                best = (distance, x)
        if best[0] < 2.0**-15:
            x = best[1]
            true = mpmath.log(x)
            # The same distance by mpmath, without the series.
            ulp = mpmath.mpf(2) ** (math.frexp(float(true))[1] - 53)
            assert abs((true / ulp) % 1 - mpmath.mpf(0.5)) < 2.0**-14
            found.append((x, nearest(true)))
    return found


def power_of_two_neighbours():
    """For each 2^e and sign, the x closest to exp(+-2^e) from above and from
    below whose true log rounds to +-2^e."""
    found = []
    for e in range(5, 10):
        target = 2.0**e
        spacing_above = 2.0**(e - 52)
        for sign in (1, -1):
            centre = nearest(mpmath.exp(sign * target))
            best = {}
            x = centre
            for _ in range(64):
                x = math.nextafter(x, 0.0)
            for _ in range(129):
                v = abs(mpmath.log(x))
                gap = (v - target) / spacing_above  # in units of u
                side = ("above" if 0 < gap < 0.019 else
                        "below" if -0.25 < gap < 0 else None)
                if side and (side not in best or abs(gap) < best[side][0]):
                    best[side] = (abs(gap), x)
                x = math.nextafter(x, math.inf)
            for side in ("above", "below"):
                if side in best:
                    x = best[side][1]
                    found.append((side, x, nearest(mpmath.log(x))))
    return found


def text():
    lines = ["misrounded %s %s %s" % (hex_bits(x), hex_bits(lib), hex_bits(true))
             for x, lib, true in misrounded()]
    lines += ["near_midpoint %s %s" % (hex_bits(x), hex_bits(true)) for x, true in near_midpoints()]
    lines += ["power_of_two %s %s %s" % (side, hex_bits(x), hex_bits(true))
              for side, x, true in power_of_two_neighbours()]
    return "\n".join(lines) + "\n"


def main():
    generator_main("make_hard_logs.py", "Writes the inputs whose logarithm is hard to round to "
                   "OUTPUT (default: hard_logs.txt beside this script), or checks that FILE is "
                   "exactly what it writes.  Needs mpmath; takes a few seconds.", sys.argv[1:],
                   text, os.path.join(os.path.dirname(os.path.abspath(__file__)), "hard_logs.txt"))


if __name__ == "__main__":
    main()
