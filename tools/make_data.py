#!/usr/bin/env python3
"""Writes the shipped data.dat: 10000 simulated daily percentage returns.

The returns follow a GARCH(1,1) process
    r_t = sqrt(h_t) * z_t,   h_(t+1) = omega + alpha * r_t^2 + beta * h_t
with omega = 0.02, alpha = 0.08, beta = 0.90 (a long-run variance of 1, i.e.
about 1 % a day), started at the long-run variance and run 1000 steps before
the first return that is written.

The file must be byte for byte the same on every machine, so nothing here
depends on the platform: the random numbers come from splitmix64 below, the
shocks z_t are the sum of twelve uniforms less six (an Irwin-Hall variate:
mean 0, variance 1, close to normal), and the only operations on doubles are
IEEE additions, multiplications and square roots (math.sqrt is correctly
rounded; the power operator is not), which every platform rounds
the same way.  Each return is written with six decimals, one a line.

Usage: make_data.py [OUTPUT]        writes OUTPUT (default: data.dat here)
       make_data.py --check FILE    fails unless FILE is exactly what it writes
       make_data.py --help          prints the usage
"""

import math
import sys

from command_line import generator_main

SEED = 20261222
COUNT = 10000
BURN_IN = 1000
OMEGA, ALPHA, BETA = 0.02, 0.08, 0.90

MASK64 = (1 << 64) - 1


def splitmix64(state):
    """Yields 64-bit outputs of the splitmix64 generator from `state`."""
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        yield z ^ (z >> 31)


def uniforms(seed):
    """Doubles in (0, 1): the top 53 bits of each output, offset by half a step."""
    for bits in splitmix64(seed):
        yield ((bits >> 11) + 0.5) * 2.0**-53


def shocks(seed):
    source = uniforms(seed)
    while True:
        total = 0.0
        for _ in range(12):
            total += next(source)
        yield total - 6.0


def returns(seed=SEED, count=COUNT):
    z = shocks(seed)
    h = OMEGA / (1.0 - ALPHA - BETA)
    for step in range(BURN_IN + count):
        r = math.sqrt(h) * next(z)
        if step >= BURN_IN:
            yield r
        h = OMEGA + ALPHA * (r * r) + BETA * h


def text(seed=SEED, count=COUNT):
    return "".join("%.6f\n" % r for r in returns(seed, count))


def main(argv):
    generator_main("make_data.py", "Writes the shipped series to OUTPUT (default: data.dat "
                   "here), or checks that FILE is exactly what it writes.", argv[1:], text,
                   "data.dat", newline="\n", encoding="ascii")


if __name__ == "__main__":
    main(sys.argv)
