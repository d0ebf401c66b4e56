"""The GARCH(1,1) paths the tools' end-to-end tests feed them, as text."""

import random


def simulated_returns(seed, count, omega=0.05, alpha=0.08, beta=0.9, start=None, floor=None):
    """A GARCH(1,1) path as text, one number a line with six decimals, from
    the variance `start` (by default the long-run variance).  With a
    `floor`, the variance is kept above it, so that a negative weight (a
    process whose estimate lies on a bound) still makes a path."""
    rng = random.Random(seed)
    h = omega / (1 - alpha - beta) if start is None else start
    lines = []
    for _ in range(count):
        y = rng.gauss(0.0, 1.0) * h ** 0.5
        lines.append("%.6f" % y)
        h = omega + alpha * y * y + beta * h
        if floor is not None:
            h = max(h, floor)
    return lines
