#!/usr/bin/env python3
"""Checks the reference of x87-log-error, libquadmath's logq, against mpmath:
runs PROGRAM --samples COUNT and fails unless every logq it prints lies
within 2^-110 of the true log, relative (113 bits carry 2^-112): 46 bits and
more past the 64 bits whose error x87-log-error measures against it.

Usage: check_quad_log.py PROGRAM COUNT
"""
import subprocess
import sys
from fractions import Fraction

import mpmath

mpmath.mp.prec = 256
TOLERANCE = Fraction(1, 1 << 110)


def quad_from_hex(text):
    """The exact value of a C99 hexadecimal floating-point text."""
    sign = -1 if text.startswith("-") else 1
    mantissa, exponent = text.lstrip("-")[2:].split("p")
    whole, _, fraction = mantissa.partition(".")
    value = Fraction(int(whole + fraction, 16), 16 ** len(fraction))
    return sign * value * Fraction(2) ** int(exponent)


def exact(v):
    """The exact value of an mpf."""
    sign, man, exp, _ = mpmath.mpf(v)._mpf_
    return (-1) ** sign * Fraction(int(man)) * Fraction(2) ** int(exp)


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        print("usage: check_quad_log.py PROGRAM COUNT", file=sys.stderr)
        sys.exit(2)
    output = subprocess.run([sys.argv[1], "--samples", sys.argv[2]], capture_output=True,
                            text=True, check=True).stdout.split("\n")
    worst, checked = Fraction(0), 0
    for line in filter(None, output):
        x_text, q_text = line.split()
        x = float.fromhex(x_text)
        true = exact(mpmath.log(mpmath.mpf(x)))
        if true == 0:
            if quad_from_hex(q_text) != 0:
                sys.exit(f"log({x_text}) = 0, logq gave {q_text}")
            continue
        worst = max(worst, abs(quad_from_hex(q_text) - true) / abs(true))
        checked += 1
    if checked < int(sys.argv[2]) // 2:
        sys.exit(f"only {checked} samples read")
    print(f"{checked} samples, largest relative error of logq 2^{float(mpmath.log(worst, 2)):.1f}")
    if worst > TOLERANCE:
        sys.exit("logq is less accurate than x87-log-error assumes")


if __name__ == "__main__":
    main()
