"""What the exact reference scripts share: a double's bits as they write
them, the fused multiply-add rounded once, and their command line
(DATA_FILE OUTPUT: the cases, from the shipped series, written to OUTPUT)."""

import math
import os
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from command_line import ArgumentParser, OutputFile, fail, failure_text  # noqa: E402

SMALLEST_NORMAL = 2.0**-1022


def bits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def fma(a, b, c):
    """a*b + c evaluated exactly and rounded once to double (round to
    nearest, ties to even), subnormal results included."""
    if not all(math.isfinite(v) for v in (a, b, c)):
        return a * b + c  # NaN and infinity propagate as in the hardware
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        # An exact zero is -0 only when the product and the addend are both
        # negative zeros or negative.
        product_negative = math.copysign(1.0, a) * math.copysign(1.0, b) < 0
        return -0.0 if product_negative and math.copysign(1.0, c) < 0 else 0.0
    # int / int true division is correctly rounded in Python.
    return exact.numerator / exact.denominator


def write_cases(argv, prog, description, shipped_count, cases):
    """The scripts' main: reads the first `shipped_count` numbers of
    DATA_FILE and writes the lines of cases(shipped) to OUTPUT, one a line."""
    parser = ArgumentParser(
        prog=prog, description=description,
        epilog="Exit status: 0 written; 1 DATA_FILE cannot be read or holds a token that is "
               "not a number, or OUTPUT cannot be written; 2 bad arguments.")
    parser.add_argument("data_file", metavar="DATA_FILE", help="the shipped data.dat")
    parser.add_argument("output", metavar="OUTPUT", help="the file to write")
    options = parser.parse_args(argv[1:])
    try:
        with open(options.data_file) as f:
            shipped = [float(token) for token in f.read().split()[:shipped_count]]
    except OSError as error:
        fail(parser.prog, "cannot read %s" % failure_text(error))
    except ValueError as error:
        fail(parser.prog, "%s: %s" % (options.data_file, error))
    with OutputFile(parser.prog, options.output, newline="\n") as out:
        for line in cases(shipped):
            out.write(line + "\n")
