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
omega >= 1e-12 v, alpha >= 0, beta >= 0, alpha + beta <= 0.999999 is found for each
set of active constraints (none, alpha = 0, beta = 0, both, alpha + beta at
the bound, alone or with alpha = 0 or beta = 0) by Newton's method on the free parameters, in doubles from the
simulation's parameters and then polished in mpmath until a step is below
1e-25 relative; of the candidates that are feasible and satisfy the
first-order conditions (gradient zero on the free parameters, multipliers
of the active constraints >= 0), the one with the least s is kept.  omega
is bounded below by the double 1e-12 v, and the faces include those with
omega on that bound.  The derivatives that Newton's method uses are
checked against central differences of s in mpmath before they are
trusted.  At the optimum, the covariances over the parameters that no
active constraint holds: the sandwich H^-1 G H^-1 (G the sum of the
terms' score outer products) and 2 H^-1, both of s's derivatives.

The series come from splitmix64 (the shipped data's generator, make_data.py)
through IEEE operations only (+, -, *, /, sqrt), so they are the same doubles
on every machine; shocks are Irwin-Hall (Gaussian-like) or Student-like with
4 degrees of freedom (a Gaussian over the root of a mean of four squared
Gaussians), scaled to unit variance.

Line formats (Y as 16 hex digits of the double's bits; the others decimal,
22 significant digits):
  series NAME N Y_0 .. Y_(N-1)
  optimum NAME ACTIVE OMEGA ALPHA BETA S
      (ACTIVE: none, alpha, beta, alpha_beta, persistence, alpha_persistence,
       beta_persistence, or omega, omega_alpha, omega_beta, omega_persistence:
       omega on its bound with the others)
  derivatives NAME OMEGA ALPHA BETA G_w G_a G_b H_ww H_wa H_wb H_aa H_ab H_bb
  covariance NAME C_ww C_wa C_wb C_aa C_ab C_bb         (the sandwich)
  covariance_hessian NAME C_ww C_wa C_wb C_aa C_ab C_bb
      (nan in the rows and columns of parameters an active constraint holds)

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
    # Followed by as many zeros: the variance falls as far as omega lets it,
    # so omega's bound holds at the optimum.
    ("zeros", 200, 0.05, 0.12, 0.80, "gaussian", 21, []),
]
ZERO_TAILS = {"zeros": 200}

# Series read from the tests' fixtures instead, with a start near their
# optimum: (name, file in ../fixtures, start omega / v, alpha, beta).
# drifting_variance.dat's optimum has alpha = 0 and beta free.
FIXTURE_SERIES = [("drifting", "drifting_variance.dat", (4e-4, 0.0, 0.9995))]
LEAST_SCALED_OMEGA = 1e-12

# The faces: (name, map from free parameters u to theta = base + M u); on
# those whose name starts with "omega", omega is fixed at its bound
# (omega_bound, set for each series) instead of free.
FACES = {
    "none": ((0.0, 0.0, 0.0), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
    "alpha": ((0.0, 0.0, 0.0), [(1, 0, 0), (0, 0, 1)]),
    "beta": ((0.0, 0.0, 0.0), [(1, 0, 0), (0, 1, 0)]),
    "alpha_beta": ((0.0, 0.0, 0.0), [(1, 0, 0)]),
    "alpha_persistence": ((0.0, 0.0, MAX_PERSISTENCE), [(1, 0, 0)]),
    "beta_persistence": ((0.0, MAX_PERSISTENCE, 0.0), [(1, 0, 0)]),
    "persistence": ((0.0, 0.0, MAX_PERSISTENCE), [(1, 0, 0), (0, 1, -1)]),
    "omega": ((0.0, 0.0, 0.0), [(0, 1, 0), (0, 0, 1)]),
    "omega_alpha": ((0.0, 0.0, 0.0), [(0, 0, 1)]),
    "omega_beta": ((0.0, 0.0, 0.0), [(0, 1, 0)]),
    "omega_persistence": ((0.0, 0.0, MAX_PERSISTENCE), [(0, 1, -1)]),
}
omega_bound = 0.0  # the double 1e-12 v of the series at hand


def student4(source):
    z = next(source)
    chi = sum(next(source) ** 2 for _ in range(4))
    return z / math.sqrt(chi / 4.0) / math.sqrt(2.0)  # t4 has variance 2


def simulate(count, omega, alpha, beta, kind, seed, zeros=0):
    source = shocks(seed)
    draw = (lambda: next(source)) if kind == "gaussian" else (lambda: student4(source))
    h = omega / (1.0 - alpha - beta) if alpha + beta < 1.0 else omega * 100.0
    out = []
    for step in range(BURN_IN + count):
        y = math.sqrt(h) * draw()
        if step >= BURN_IN:
            out.append(y)
        h = omega + alpha * (y * y) + beta * h
    return out + [0.0] * zeros


def objective(theta, y2, v, order, number, outer=None):
    """s and, for order >= 1, its gradient and Hessian, by the recursions in
    `number` (float or mpmath.mpf); s is infinite where an h is not
    positive.  h being linear in omega and alpha, only the second
    derivatives with beta (hw, ha, hb) are not zero.  outer, a 3 x 3 list,
    receives the sum of the terms' score outer products where given."""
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
            if outer is not None:
                e = (first * dw, first * da, first * db)
                for i in range(3):
                    for j in range(3):
                        outer[i][j] += e[i] * e[j]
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
    if face.startswith("omega"):
        base = (omega_bound,) + base[1:]
    k = len(columns)
    # u: the free parameters, theta = base + M u (M's columns are unit or
    # e_a - e_b, so u_j is theta's entry where column j's first 1 is).
    u = [number(start[c.index(1)]) for c in columns]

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
    return w >= omega_bound * (1 - slack) and a >= -slack and b >= -slack and a + b <= MAX_PERSISTENCE + slack


def satisfies_conditions(face, theta, g, slack):
    """Feasible, with the multipliers of the face's constraints >= 0 (their
    gradient conditions hold by construction), each to within slack."""
    # Of -alpha <= 0, -beta <= 0 and alpha + beta <= P, from
    # g + sum of multiplier * normal = 0.
    # omega's bound, -omega <= -omega_bound, has the multiplier g[0].
    rest = face[len("omega_"):] if face.startswith("omega_") else "none" if face == "omega" else face
    multipliers = {"none": [], "alpha": [g[1]], "beta": [g[2]], "alpha_beta": [g[1], g[2]],
                   "persistence": [-g[1]], "alpha_persistence": [g[1] - g[2], -g[2]],
                   "beta_persistence": [g[2] - g[1], -g[1]]}[rest]
    if face.startswith("omega"):
        multipliers = multipliers + [g[0]]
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
    and of the gradient (steps 1e-12 relative, of alpha and beta at least
    1e-14: errors near 1e-24)."""
    _, g, hess = objective(theta, y2, v, 1, mpmath.mpf)
    for i in range(3):
        # omega relative to itself: it may be as small as its bound, near
        # which s is sharply curved in it.
        size = abs(mpmath.mpf(theta[i]))
        e = mpmath.mpf("1e-12") * (size if i == 0 else max(size, mpmath.mpf("1e-2")))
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
            # Relative to the entry's scale as well: near omega's bound the
            # curvature in omega dwarfs the gradient.
            entry_scale = max(scale, mpmath.sqrt(abs(hess[i][i] * hess[j][j])))
            if abs((g_up[j] - g_down[j]) / (2 * e) - hess[i][j]) > mpmath.mpf("1e-12") * entry_scale:
                raise RuntimeError("Hessian %d %d disagrees with the differences" % (i, j))
    return g, hess


def covariances(face, theta, y2, v):
    """The sandwich and 2 H^-1 over the parameters that the face's
    constraints leave alone (as the fit reports them), nan elsewhere."""
    outer = [[mpmath.mpf(0)] * 3 for _ in range(3)]
    _, _, hess = objective(theta, y2, v, 1, mpmath.mpf, outer)
    held = {0: face.startswith("omega"),
            1: "alpha" in face or "persistence" in face,
            2: "beta" in face or "persistence" in face}
    free = [i for i in range(3) if not held[i]]
    nan = float("nan")
    robust = [[nan] * 3 for _ in range(3)]
    from_hessian = [[nan] * 3 for _ in range(3)]
    if free:
        h_inverse = mpmath.matrix([[hess[i][j] for j in free] for i in free]) ** -1
        g = mpmath.matrix([[outer[i][j] for j in free] for i in free])
        sandwich = h_inverse * g * h_inverse
        for a, i in enumerate(free):
            for b, j in enumerate(free):
                robust[i][j] = sandwich[a, b]
                from_hessian[i][j] = 2 * h_inverse[a, b]
    return robust, from_hessian


def upper(m):
    return [m[0][0], m[0][1], m[0][2], m[1][1], m[1][2], m[2][2]]


def hex_bits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def decimal(x):
    if isinstance(x, float) and math.isnan(x):
        return "nan"
    return mpmath.nstr(mpmath.mpf(x), 22, min_fixed=-5, max_fixed=5)


def text():
    lines = ["# The fit's reference, generated by make_fit_reference.py beside this file."]
    global omega_bound
    simulated = [(name, simulate(count, omega, alpha, beta, kind, seed, ZERO_TAILS.get(name, 0)),
                  lambda v, start=(omega, alpha, beta): start, points)
                 for name, count, omega, alpha, beta, kind, seed, points in SERIES]
    read = []
    for name, file_name, (scaled_omega, alpha, beta) in FIXTURE_SERIES:
        with open(os.path.join(HERE, "..", "fixtures", file_name)) as f:
            y = [float(word) for word in f.read().split()]
        read.append((name, y, lambda v, w=scaled_omega, a=alpha, b=beta: (w * v, a, b), []))
    for name, y, start, points in simulated + read:
        y2 = [x * x for x in y]
        v = vvar(y)
        omega_bound = LEAST_SCALED_OMEGA * v
        lines.append("series %s %d %s" % (name, len(y), " ".join(hex_bits(x) for x in y)))
        face, theta, s, g, _ = optimum(y2, v, start(v))
        lines.append("optimum %s %s %s" % (name, face, " ".join(decimal(x) for x in theta + [s])))
        for point in [tuple(theta)] + points:
            g, hess = check_derivatives(point, y2, v)
            lines.append("derivatives %s %s" % (name, " ".join(
                decimal(x) for x in list(point) + g + [hess[0][0], hess[0][1], hess[0][2],
                                                       hess[1][1], hess[1][2], hess[2][2]])))
        robust, from_hessian = covariances(face, theta, y2, v)
        lines.append("covariance %s %s" % (name, " ".join(decimal(x) for x in upper(robust))))
        lines.append("covariance_hessian %s %s" % (
            name, " ".join(decimal(x) for x in upper(from_hessian))))
    return "\n".join(lines) + "\n"


def main():
    generator_main("make_fit_reference.py", "Writes the fit's reference to OUTPUT (default: "
                   "fit_reference.txt beside this script), or checks that FILE is exactly what "
                   "it writes.  Needs mpmath; takes a few minutes.", sys.argv[1:], text,
                   os.path.join(HERE, "fit_reference.txt"))


if __name__ == "__main__":
    main()
