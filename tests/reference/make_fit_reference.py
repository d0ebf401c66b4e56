#!/usr/bin/env python3
"""Writes the reference for the fit's tests: simulated series, the optimum
of the fit's objective on each, and its derivatives at a few points.

The objective is the benchmark's likelihood as a function of real numbers:
    s(omega, alpha, beta) = sum_(t=1..n-1) y2[t] / h_t + ln h_t,
    h_t = omega + alpha y2[t-1] + beta h_(t-1),  h_0 = v,
with y2[t] the double y[t] * y[t] and v the double the program's vvar gives
(kernel_cases.py's exact model of it), everything else exact: the recursion,
the quotients and the logarithms are evaluated here in mpmath at 50
significant digits, apart from the C++ code.  Its optimum under
omega > 0, alpha >= 0, beta >= 0, alpha + beta <= 0.999999 is found for each
set of active constraints (none, alpha = 0, beta = 0, both, alpha + beta at
the bound, alone or with alpha = 0 or beta = 0) by Newton's method on the free parameters, in doubles from the
simulation's parameters and then polished in mpmath until a step is below
1e-25 relative; of the candidates that are feasible and satisfy the
first-order conditions (gradient zero on the free parameters, multipliers
of the active constraints >= 0), the one with the least s is kept.  The
derivatives that Newton's method uses are checked against central
differences of s in mpmath before they are trusted.

The series come from splitmix64 (the shipped data's generator, make_data.py)
through IEEE operations only (+, -, *, /, sqrt), so they are the same doubles
on every machine; shocks are Irwin-Hall (Gaussian-like) or Student-like with
4 degrees of freedom (a Gaussian over the root of a mean of four squared
Gaussians), scaled to unit variance.

Line formats (Y as 16 hex digits of the double's bits; the others decimal,
22 significant digits):
  series NAME N Y_0 .. Y_(N-1)
  optimum NAME ACTIVE OMEGA ALPHA BETA S
      (ACTIVE: none, alpha, beta, alpha_beta, persistence, alpha_persistence or
       beta_persistence)
  derivatives NAME OMEGA ALPHA BETA G_w G_a G_b H_ww H_wa H_wb H_aa H_ab H_bb

Usage: make_fit_reference.py [OUTPUT] | --check FILE | --help
"""

import math
import os
import struct
import sys

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
from command_line import generator_main  # noqa: E402
from kernel_cases import vvar  # noqa: E402
from make_data import shocks  # noqa: E402

mpmath.mp.dps = 50
MAX_PERSISTENCE = 0.999999
BURN_IN = 500

# (name, count, omega, alpha, beta, shock kind, seed, where derivatives are
# also written besides the optimum)
SERIES = [
    ("short", 300, 0.05, 0.12, 0.80, "gaussian", 11, [(0.04, 0.1, 0.82)]),
    ("gaussian", 2500, 0.02, 0.08, 0.90, "gaussian", 12, [(0.3, 0.1, 0.6), (0.02, 0.05, 0.93)]),
    ("fat_tailed", 2500, 0.05, 0.10, 0.85, "student4", 13, []),
    # Seeds for which the optimum lies on a bound: alpha = beta = 0 for the
    # white noise, alpha + beta at the bound for the series whose
    # persistence is above 1 (strictly stationary still: E ln(alpha z^2 +
    # beta) < 0).
    ("white_noise", 1500, 1.0, 0.0, 0.0, "gaussian", 19, []),
    ("integrated", 2500, 0.01, 0.10, 0.91, "gaussian", 18, []),
]

# The faces: (name, map from free parameters u to theta = base + M u).
FACES = {
    "none": ((0.0, 0.0, 0.0), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
    "alpha": ((0.0, 0.0, 0.0), [(1, 0, 0), (0, 0, 1)]),
    "beta": ((0.0, 0.0, 0.0), [(1, 0, 0), (0, 1, 0)]),
    "alpha_beta": ((0.0, 0.0, 0.0), [(1, 0, 0)]),
    "alpha_persistence": ((0.0, 0.0, MAX_PERSISTENCE), [(1, 0, 0)]),
    "beta_persistence": ((0.0, MAX_PERSISTENCE, 0.0), [(1, 0, 0)]),
    "persistence": ((0.0, 0.0, MAX_PERSISTENCE), [(1, 0, 0), (0, 1, -1)]),
}


def student4(source):
    z = next(source)
    chi = sum(next(source) ** 2 for _ in range(4))
    return z / math.sqrt(chi / 4.0) / math.sqrt(2.0)  # t4 has variance 2


def simulate(count, omega, alpha, beta, kind, seed):
    source = shocks(seed)
    draw = (lambda: next(source)) if kind == "gaussian" else (lambda: student4(source))
    h = omega / (1.0 - alpha - beta) if alpha + beta < 1.0 else omega * 100.0
    out = []
    for step in range(BURN_IN + count):
        y = math.sqrt(h) * draw()
        if step >= BURN_IN:
            out.append(y)
        h = omega + alpha * (y * y) + beta * h
    return out


def objective(theta, y2, v, order, number):
    """s and, for order >= 1, its gradient and Hessian, by the recursions in
    `number` (float or mpmath.mpf); s is infinite where an h is not
    positive.  h being linear in omega and alpha, only the second
    derivatives with beta (hw, ha, hb) are not zero."""
    w, a, b = (number(x) for x in theta)
    h = number(v)
    zero = number(0)
    dw = da = db = hw = ha = hb = zero
    s = gw = ga = gb = zero
    hww = hwa = hwb = haa = hab = hbb = zero
    log = mpmath.log if number is mpmath.mpf else math.log
    for t in range(1, len(y2)):
        prev = number(y2[t - 1])
        hw, ha, hb = dw + b * hw, da + b * ha, 2 * db + b * hb
        dw, da, db = 1 + b * dw, prev + b * da, h + b * db
        h = w + a * prev + b * h
        if not h > 0:
            return number("inf"), None, None
        cur = number(y2[t])
        s += cur / h + log(h)
        if order:
            first = (1 - cur / h) / h
            second = (2 * cur / h - 1) / (h * h)
            gw += first * dw
            ga += first * da
            gb += first * db
            hww += second * dw * dw
            hwa += second * dw * da
            hwb += second * dw * db + first * hw
            haa += second * da * da
            hab += second * da * db + first * ha
            hbb += second * db * db + first * hb
    return s, [gw, ga, gb], [[hww, hwa, hwb], [hwa, haa, hab], [hwb, hab, hbb]]


def solve(m, r):
    """m x = r by Gaussian elimination with partial pivoting."""
    k = len(r)
    a = [list(m[i]) + [r[i]] for i in range(k)]
    for c in range(k):
        p = max(range(c, k), key=lambda i: abs(a[i][c]))
        a[c], a[p] = a[p], a[c]
        for i in range(c + 1, k):
            f = a[i][c] / a[c][c]
            for j in range(c, k + 1):
                a[i][j] -= f * a[c][j]
    x = [0] * k
    for i in reversed(range(k)):
        x[i] = (a[i][k] - sum(a[i][j] * x[j] for j in range(i + 1, k))) / a[i][i]
    return x


def newton(face, start, y2, v, number, tolerance, limit):
    """Newton's method on the face from start (theta); theta, s, gradient,
    Hessian once a full step is below tolerance (relative), or None where it
    fails.  In doubles a step that does not lower s (beyond its rounding) or
    leaves the region is retried with the Hessian's diagonal raised by a
    growing share (Levenberg-Marquardt), which also turns an indefinite
    Hessian's step downhill; in mpmath, from the doubles' optimum, each step
    is the full Newton step."""
    base, columns = FACES[face]
    k = len(columns)
    # u: the free parameters, theta = base + M u (M's columns are unit or
    # e_a - e_b, so u is theta's omega and alpha or beta).
    u = [number(start[0])] + [number(start[1] if c[1] else start[2]) for c in columns[1:]]

    def theta_of(u):
        return [number(base[i]) + sum(columns[j][i] * u[j] for j in range(k)) for i in range(3)]

    if not feasible(theta_of(u)):
        return None
    s, g, hess = objective(theta_of(u), y2, v, 1, number)
    for _ in range(limit):
        if g is None:
            return None
        rg = [sum(columns[j][i] * g[i] for i in range(3)) for j in range(k)]
        rh = [[sum(columns[a][i] * hess[i][c] * columns[b][c] for i in range(3) for c in range(3))
               for b in range(k)] for a in range(k)]
        shift = 0.0
        while True:
            shifted = [[rh[i][j] * (1 + shift if i == j else 1) for j in range(k)]
                       for i in range(k)]
            step = solve(shifted, [-x for x in rg])
            trial = [u[j] + step[j] for j in range(k)]
            theta = theta_of(trial)
            if number is mpmath.mpf:
                break
            if feasible(theta) and objective(theta, y2, v, 0, number)[0] <= s + 1e-13 * abs(s):
                break
            shift = 1e-3 if shift == 0.0 else shift * 10
            if shift > 1e12:
                return None
        converged = shift == 0.0 and all(
            abs(step[j]) <= tolerance * max(abs(u[j]), number(1e-3)) for j in range(k))
        u = trial
        s, g, hess = objective(theta_of(u), y2, v, 1, number)
        if converged:
            return theta_of(u), s, g, hess
    return None


def feasible(theta, slack=0.0):
    w, a, b = theta
    return w > 0 and a >= -slack and b >= -slack and a + b <= MAX_PERSISTENCE + slack


def satisfies_conditions(face, theta, g, slack):
    """Feasible, with the multipliers of the face's constraints >= 0 (their
    gradient conditions hold by construction), each to within slack."""
    # Of -alpha <= 0, -beta <= 0 and alpha + beta <= P, from
    # g + sum of multiplier * normal = 0.
    multipliers = {"none": [], "alpha": [g[1]], "beta": [g[2]], "alpha_beta": [g[1], g[2]],
                   "persistence": [-g[1]], "alpha_persistence": [g[1] - g[2], -g[2]],
                   "beta_persistence": [g[2] - g[1], -g[1]]}[face]
    return feasible(theta, slack) and all(m >= -slack for m in multipliers)


def optimum(y2, v, start):
    """The least of the first-order points found on each face from the
    simulation's parameters and from a few others (the long-run variance
    v); each point found once, in mpmath."""
    best = None
    starts = [start] + [(v * (1 - a - b), a, b) for a in (0.02, 0.1) for b in (0.3, 0.8, 0.95)]
    starts.append((v * 1e-5, 0.02, 0.97))  # the long-run variance far above v
    for face in FACES:
        found = [r for r in (newton(face, x, y2, v, float, 1e-9, 200) for x in starts)
                 if r is not None and satisfies_conditions(face, r[0], r[2], 1e-6)]
        if not found:
            continue
        rough = min(found, key=lambda r: r[1])
        polished = newton(face, rough[0], y2, v, mpmath.mpf, mpmath.mpf("1e-25"), 20)
        if polished is None or not satisfies_conditions(face, polished[0], polished[2], 0):
            continue
        if best is None or polished[1] < best[2]:
            best = (face,) + polished
    if best is None:
        raise RuntimeError("no optimum found")
    return best


def check_derivatives(theta, y2, v):
    """The recursions' gradient and Hessian against central differences of s
    and of the gradient (steps 1e-12 relative: errors near 1e-24)."""
    _, g, hess = objective(theta, y2, v, 1, mpmath.mpf)
    for i in range(3):
        e = mpmath.mpf("1e-12") * max(abs(mpmath.mpf(theta[i])), mpmath.mpf("1e-2"))
        up = list(map(mpmath.mpf, theta))
        down = list(up)
        up[i] += e
        down[i] -= e
        s_up, g_up, _ = objective(up, y2, v, 1, mpmath.mpf)
        s_down, g_down, _ = objective(down, y2, v, 1, mpmath.mpf)
        scale = sum(abs(x) for x in g) + 1
        if abs((s_up - s_down) / (2 * e) - g[i]) > mpmath.mpf("1e-15") * scale:
            raise RuntimeError("gradient %d disagrees with the differences of s" % i)
        for j in range(3):
            if abs((g_up[j] - g_down[j]) / (2 * e) - hess[i][j]) > mpmath.mpf("1e-15") * scale * 1e3:
                raise RuntimeError("Hessian %d %d disagrees with the differences" % (i, j))
    return g, hess


def hex_bits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def decimal(x):
    return mpmath.nstr(mpmath.mpf(x), 22, min_fixed=-5, max_fixed=5)


def text():
    lines = ["# The fit's reference, generated by make_fit_reference.py beside this file."]
    for name, count, omega, alpha, beta, kind, seed, points in SERIES:
        y = simulate(count, omega, alpha, beta, kind, seed)
        y2 = [x * x for x in y]
        v = vvar(y)
        lines.append("series %s %d %s" % (name, count, " ".join(hex_bits(x) for x in y)))
        face, theta, s, g, _ = optimum(y2, v, (omega, alpha, beta))
        lines.append("optimum %s %s %s" % (name, face, " ".join(decimal(x) for x in theta + [s])))
        for point in [tuple(theta)] + points:
            g, hess = check_derivatives(point, y2, v)
            lines.append("derivatives %s %s" % (name, " ".join(
                decimal(x) for x in list(point) + g + [hess[0][0], hess[0][1], hess[0][2],
                                                       hess[1][1], hess[1][2], hess[2][2]])))
    return "\n".join(lines) + "\n"


def main():
    generator_main("make_fit_reference.py", "Writes the fit's reference to OUTPUT (default: "
                   "fit_reference.txt beside this script), or checks that FILE is exactly what "
                   "it writes.  Needs mpmath; takes a few minutes.", sys.argv[1:], text,
                   os.path.join(HERE, "fit_reference.txt"))


if __name__ == "__main__":
    main()
