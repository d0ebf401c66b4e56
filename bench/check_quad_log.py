#!/usr/bin/env python3
"""Checks the reference of x87-log-error, libquadmath's logq, against mpmath:
runs PROGRAM --samples COUNT and fails unless every logq it prints lies
within 2^-110 of the true log, relative (113 bits carry 2^-112): 46 bits and
more past the 64 bits whose error x87-log-error measures against it.

Usage: check_quad_log.py PROGRAM COUNT
"""
import os
import subprocess
import sys
from fractions import Fraction

import mpmath

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from command_line import ArgumentParser, fail  # noqa: E402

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


def parse(args):
    parser = ArgumentParser(
        prog="check_quad_log.py", usage="%(prog)s PROGRAM COUNT | --help",
        description="Checks COUNT of x87-log-error's reference logarithms (PROGRAM --samples "
                    "COUNT) against mpmath.",
        epilog="Exit status: 0 all within 2^-110; 1 one is not, or PROGRAM failed; 2 bad "
               "arguments.")
    parser.add_argument("program", metavar="PROGRAM", help="x87-log-error")
    parser.add_argument("count", metavar="COUNT", type=int, help="samples, 4 or more")
    options = parser.parse_args(args)
    if options.count < 4:
        parser.error("COUNT must be 4 or more")
    return options


def main():
    options = parse(sys.argv[1:])
    try:
        run = subprocess.run([options.program, "--samples", str(options.count)],
                             capture_output=True, text=True)
    except OSError as error:
        fail("check_quad_log.py", "cannot run %s: %s" % (options.program, error.strerror))
    if run.returncode != 0:
        fail("check_quad_log.py", "%s --samples failed with status %d" % (options.program,
                                                                         run.returncode))
    output = run.stdout.split("\n")
    worst, checked = Fraction(0), 0
    for line in filter(None, output):
        x_text, q_text = line.split()
        x = float.fromhex(x_text)
        true = exact(mpmath.log(mpmath.mpf(x)))
        if true == 0:
            if quad_from_hex(q_text) != 0:
                fail("check_quad_log.py", f"log({x_text}) = 0, logq gave {q_text}")
            continue
        worst = max(worst, abs(quad_from_hex(q_text) - true) / abs(true))
        checked += 1
    if checked < options.count // 2:
        fail("check_quad_log.py", f"only {checked} samples read")
    print(f"{checked} samples, largest relative error of logq 2^{float(mpmath.log(worst, 2)):.1f}")
    if worst > TOLERANCE:
        fail("check_quad_log.py", "logq is less accurate than x87-log-error assumes")


if __name__ == "__main__":
    main()
