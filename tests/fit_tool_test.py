#!/usr/bin/env python3
"""End-to-end tests of garch-fit: each runs the tool in a fresh temporary
directory holding the files under test (named relatively, so that a Windows
build under Wine finds them too) and checks its standard output, standard
error and exit status.

Usage: fit_tool_test.py --program EXE --probe EXE --doc docs/garch-fit.md
                        [--emulator "CMD ARGS"] [unittest options]
The probe (fit_probe) computes the objective s at given parameters apart
from the fit, from its own bare fscanf reading of a file; garch-fit's
documentation (docs/garch-fit.md) lists the keys of the JSON.
"""

import argparse
import json
import math
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from simulated_returns import simulated_returns

OPTIONS = None


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def series_file(seed, count, **parameters):
    return ("\n".join(simulated_returns(seed, count, **parameters)) + "\n").encode()


def panel_file(columns, separator=" ", names=None, line_break="\n"):
    """The columns (lists of number texts) side by side, a line a date."""
    rows = ([separator.join(names)] if names else []) + [
        separator.join(row) for row in zip(*columns)]
    return (line_break.join(rows) + line_break).encode()


class Workspace:
    """A temporary directory holding the files a run needs."""

    def __init__(self, files):
        self.files = files

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="garch-fit-test-")
        for name, content in self.files.items():
            if content is None:
                continue
            if isinstance(content, dict):  # a directory
                os.mkdir(os.path.join(self.path, name))
                continue
            with open(os.path.join(self.path, name), "wb") as f:
                f.write(content)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def run(self, executable, args, stdout=subprocess.PIPE):
        command = shlex.split(OPTIONS.emulator) + [executable] + list(args)
        return subprocess.run(command, cwd=self.path, stdout=stdout, stderr=subprocess.PIPE,
                              timeout=600)


def fit(files, args):
    """garch-fit's (status, standard output, standard error lines) on files."""
    with Workspace(files) as w:
        done = w.run(OPTIONS.program, args)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace").splitlines()


def text_lines(stdout):
    """The text output with its line breaks as "\n" (a Windows build writes
    a text stream's as CR LF)."""
    return stdout.decode().replace("\r\n", "\n")


def json_lines(stdout):
    # "-0" is the double -0 (an estimate on a bound may be one), not the integer 0.
    return [json.loads(line, parse_int=lambda text: -0.0 if text == "-0" else int(text))
            for line in stdout.decode().splitlines()]


def without(record, *keys):
    return {key: value for key, value in record.items() if key not in keys}


# What does not depend on where the series came from, nor on the time taken.
LABELS = ("file", "column", "name", "seconds")

SERIES = {"a.dat": series_file(1, 2500),
          "b.dat": series_file(2, 1500, omega=0.02, alpha=0.12, beta=0.85),
          "c.dat": series_file(3, 3000, omega=0.1, alpha=0.04, beta=0.94)}


PARAMETERS = ("omega", "alpha", "beta")

# Each bound the estimate can lie on: its flag in the JSON, its words in
# the text, and the parameters it holds there (whose standard errors and
# covariances are then undefined: null).
BOUNDS = [("omega_at_bound", "omega at its lower bound", ("omega",)),
          ("alpha_at_zero", "alpha = 0", ("alpha",)),
          ("beta_at_zero", "beta = 0", ("beta",)),
          ("persistence_at_bound", "alpha + beta at its bound", ("alpha", "beta"))]


def held_parameters(record):
    return [p for p in PARAMETERS
            if any(record[flag] and p in holds for flag, _, holds in BOUNDS)]


def text_from_json(record):
    """The text report of a series file, written from its JSON record."""
    def figure(form, value):
        return "-" if value is None or not math.isfinite(value) else form % value
    r = record
    lines = ["%s: %d numbers" % (r["file"], r["n"]),
             "           estimate  robust s.e.   t value   p value"]
    for p in PARAMETERS:
        estimate, se = r[p], r["se"][p]
        t = estimate / se if se else None
        p_value = math.erfc(abs(t) / math.sqrt(2)) if t is not None else None  # two-sided
        lines.append("  %-5s %12s %12s %9s %9s" % (
            p, figure("%.6g", estimate), figure("%.4g", se), figure("%.3f", t),
            figure("%.3g", p_value)))
    lines.append("  s %s, log-likelihood %s" % (figure("%.6f", r["s"]),
                                                figure("%.6f", r["log_likelihood"])))
    lines.append("  persistence %s, long-run variance %s, half-life %s steps" % (
        figure("%.6g", r["persistence"]), figure("%.6g", r["long_run_variance"]),
        figure("%.4g", r["half_life"])))
    on = [words for flag, words, _ in BOUNDS if r[flag]]
    if on:
        lines.append("  on a bound: %s (held there: no standard error for %s)"
                     % (", ".join(on), ", ".join(held_parameters(r))))
    free_undefined = [p for p in PARAMETERS
                      if r["se"][p] is None and p not in held_parameters(r)]
    if free_undefined:
        lines.append("  no standard error for %s: the Hessian of s is not positive definite there"
                     % ", ".join(free_undefined))
    lines.append("  %s after %d iterations, %d evaluations: %s" % (
        "converged" if r["converged"] else "did not converge", r["iterations"],
        r["evaluations"], r["message"]))
    return "\n".join(lines) + "\n\n"


def documented_json_keys():
    """The keys that garch-fit's documentation says the JSON holds."""
    with open(OPTIONS.doc, encoding="utf-8") as f:
        text = f.read()
    paragraph = text[text.index("The JSON object holds"):]
    return set(re.findall(r'`"(\w+)"`', paragraph[:paragraph.index("\n\n")]))


def check_figures(test, r):
    """What the figures of one record must say of each other: the standard
    errors are the covariances' diagonals' square roots, the robust
    covariance is symmetric, a parameter held on a bound has null rows,
    columns and standard errors (and, at a converged estimate, only such a
    one), and persistence, long-run variance, half-life and log-likelihood
    follow from the rest."""
    held = held_parameters(r)
    for se, covariance in (("se", "covariance"), ("se_hessian", "covariance_hessian")):
        c = r[covariance]
        for i, p in enumerate(PARAMETERS):
            for j, q in enumerate(PARAMETERS):
                if p in held or q in held:
                    test.assertIsNone(c[i][j], (covariance, i, j))
                elif r["converged"]:
                    test.assertIsNotNone(c[i][j], (covariance, i, j))
            test.assertEqual(r[se][p] is None, c[i][i] is None, (se, p))
            # Each standard error is taken apart from its covariance's
            # square root (as v times the scaled one's, so that it cannot
            # underflow): the two agree to a few roundings.
            if r[se][p] is not None:
                test.assertLessEqual(abs(r[se][p] - math.sqrt(c[i][i])),
                                     4 * sys.float_info.epsilon * r[se][p], (se, p))
    test.assertEqual(r["covariance"], [list(row) for row in zip(*r["covariance"])])
    test.assertEqual(bits(r["persistence"]), bits(r["alpha"] + r["beta"]))
    test.assertEqual(bits(r["long_run_variance"]), bits(r["omega"] / (1 - r["persistence"])))
    test.assertAlmostEqual(r["half_life"] / (math.log(0.5) / math.log(r["persistence"])), 1,
                           places=14)
    constant = (r["n"] - 1) * math.log(2 * math.pi)
    test.assertLessEqual(abs(-(r["s"] + constant) / 2 - r["log_likelihood"]),
                         1e-14 * (abs(r["s"]) + constant))
    test.assertEqual(r["converged"], r["stop"] == "converged")


class Output(unittest.TestCase):

    def test_json_reads_back_to_the_kernels_bits(self):
        status, stdout, stderr = fit(SERIES, ["--json"] + list(SERIES))
        self.assertEqual((status, stderr), (0, []))
        records = json_lines(stdout)
        self.assertEqual([r["file"] for r in records], list(SERIES))
        with Workspace(SERIES) as w:
            for r in records:
                with self.subTest(file=r["file"]):
                    self.assertTrue(r["converged"])
                    self.assertEqual(r["n"], SERIES[r["file"]].count(b"\n"))
                    self.assertEqual(held_parameters(r), [])
                    for group in ("se", "se_hessian"):
                        self.assertEqual(sorted(r[group]), ["alpha", "beta", "omega"])
                    check_figures(self, r)
                    # The estimates as read back give the kernel's s to the
                    # bit, computed apart from the fit: each double of the
                    # line is the one the tool held.
                    self.assertEqual(bits(probe_s(w, r)), bits(r["s"]))

    def test_text_shows_what_json_gives(self):
        status, text, stderr = fit(SERIES, list(SERIES))
        self.assertEqual((status, stderr), (0, []))
        _, stdout, _ = fit(SERIES, ["--json"] + list(SERIES))
        self.assertEqual(text_lines(text), "".join(text_from_json(r) for r in json_lines(stdout)))

    def test_json_keys_are_the_documented_ones(self):
        keys = documented_json_keys()
        _, stdout, _ = fit(SERIES, ["--json", "a.dat"])
        self.assertEqual(set(json_lines(stdout)[0]), keys - {"column", "name"})
        column = SERIES["a.dat"].decode().split()
        _, stdout, _ = fit({"p.csv": panel_file([column], names=["x"])},
                           ["--columns", "--json", "p.csv"])
        self.assertEqual(set(json_lines(stdout)[0]), keys)

    def test_covariance_hessian_is_symmetric(self):
        _, stdout, _ = fit(SERIES, ["--json"] + list(SERIES))
        for r in json_lines(stdout):
            c = r["covariance_hessian"]
            self.assertEqual(c, [list(row) for row in zip(*c)], r["file"])

    def test_threads_give_the_same_output_in_input_order(self):
        # The first series is the longest, so with several threads it is
        # done last: the output must wait for it.
        files = {"s%02d.dat" % i: series_file(100 + i, 12000 if i == 0 else 1000 + 100 * i)
                 for i in range(12)}
        names = sorted(files)
        outputs = {}
        for threads in ("1", "4", "12"):
            for form in ([], ["--json"]):
                status, stdout, stderr = fit(files, ["--threads", threads] + form + names)
                self.assertEqual((status, stderr), (0, []))
                outputs[threads, bool(form)] = stdout
        for threads in ("4", "12"):
            self.assertEqual(outputs[threads, False], outputs["1", False])
            one, many = json_lines(outputs["1", True]), json_lines(outputs[threads, True])
            self.assertEqual([r["file"] for r in many], names)
            self.assertEqual([without(r, "seconds") for r in many],
                             [without(r, "seconds") for r in one])

    def test_panels_with_and_without_names_and_commas(self):
        status, stdout, _ = fit(SERIES, ["--json"] + list(SERIES))
        self.assertEqual(status, 0)
        singles = [without(r, *LABELS) for r in json_lines(stdout)]
        columns = [content.decode().split() for content in SERIES.values()]
        length = min(len(c) for c in columns)
        columns = [c[:length] for c in columns]
        _, stdout, _ = fit({name: b"\n".join(c.encode() for c in column) + b"\n"
                            for name, column in zip(SERIES, columns)},
                           ["--json"] + list(SERIES))
        expected = [without(r, *LABELS) for r in json_lines(stdout)]
        self.assertNotEqual(expected, singles)  # the cut changes the fits
        panels = {
            "plain.txt": (panel_file(columns, " "), None),
            "names.csv": (panel_file(columns, ",", ["a", "b", "c"], "\r\n"), ["a", "b", "c"]),
            "quoted.csv": (panel_file(columns, " , ", ['"x 1"', '"y,2"', "z"]),
                           ["x 1", "y,2", "z"]),
        }
        status, stdout, stderr = fit({name: content for name, (content, _) in panels.items()},
                                     ["--columns", "--json"] + list(panels))
        self.assertEqual((status, stderr), (0, []))
        records = json_lines(stdout)
        self.assertEqual([(r["file"], r["column"]) for r in records],
                         [(name, column) for name in panels for column in (1, 2, 3)])
        for r in records:
            names = panels[r["file"]][1]
            if names:
                self.assertEqual(r["name"], names[r["column"] - 1])
            else:
                self.assertNotIn("name", r)
            self.assertEqual(without(r, *LABELS), expected[r["column"] - 1])

    def test_panels_and_series_as_spreadsheets_write_them(self):
        """A byte-order mark, a first column of dates, names with spaces,
        doubled quotes and UTF-8, quoted numbers: the series read as the
        plain files' and the columns numbered as in the file."""
        columns = [content.decode().split() for content in SERIES.values()]
        length = min(len(c) for c in columns)
        columns = [c[:length] for c in columns]
        plain = {name: ("\n".join(column) + "\n").encode()
                 for name, column in zip(SERIES, columns)}
        status, stdout, _ = fit(plain, ["--json"] + list(plain))
        self.assertEqual(status, 0)
        expected = [without(r, *LABELS) for r in json_lines(stdout)]
        names = ["Adj Close", 'say "x"', "Schl\u00fcssel \u20ac"]
        header = ",".join(["Date", "Adj Close", '"say ""x"""', names[2]])
        rows = ['2024-%05d,"%s",%s,%s' % (i, a, b, c) for i, (a, b, c) in enumerate(zip(*columns))]
        sheet = "\ufeff" + "\r\n".join([header] + rows) + "\r\n"
        files = {"sheet.csv": sheet.encode(), "bom.dat": b"\xef\xbb\xbf" + plain["a.dat"]}

        status, stdout, stderr = fit(files, ["--columns", "--json", "sheet.csv"])
        self.assertEqual((status, stderr), (0, []))
        records = json_lines(stdout)
        self.assertEqual([(r["column"], r["name"]) for r in records],
                         list(zip((2, 3, 4), names)))
        self.assertEqual([without(r, *LABELS) for r in records], expected)

        status, stdout, stderr = fit(files, ["--json", "bom.dat"])
        self.assertEqual((status, stderr), (0, []))
        self.assertEqual([without(r, *LABELS) for r in json_lines(stdout)], expected[:1])

        status, stdout, stderr = fit(files, ["--columns", "sheet.csv"])
        self.assertEqual((status, stderr), (0, []))
        titles = [line for line in stdout.decode().splitlines() if line.startswith("sheet.csv")]
        self.assertEqual(titles, [
            "sheet.csv: column 2 (Adj Close): %d numbers" % length,
            'sheet.csv: column 3 (say \\"x\\"): %d numbers' % length,
            "sheet.csv: column 4 (Schl\u00fcssel \u20ac): %d numbers" % length])

    @unittest.skipIf(not os.path.exists("/dev/full"), "no /dev/full here")
    def test_a_failed_write_is_reported(self):
        for args in (["a.dat"], ["--json", "a.dat"], ["--help"]):
            with self.subTest(args=args):
                with Workspace(SERIES) as w, open("/dev/full", "wb") as full:
                    done = w.run(OPTIONS.program, args, stdout=full)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode().splitlines(),
                                 ["standard output: cannot write: No space left on device"])


def probe_s(workspace, record):
    """s at the record's estimate, computed by the probe from the file."""
    done = workspace.run(OPTIONS.probe, [record["file"]] + [
        float.hex(float(record[p])) for p in PARAMETERS])
    assert done.returncode == 0, done.stderr
    return float.fromhex(done.stdout.decode().strip())


def values_of(content):
    return [float(token) for token in content.split()]


# Series whose estimate lies on one bound, each from a process that pushes
# it there (a negative weight, no constant, or a persistence above 1), and
# that bound's flag.
BOUND_SERIES = {
    # The variance decays geometrically: omega / v wants to be below 0.
    "omega.dat": (series_file(0, 800, omega=0.0, alpha=0.05, beta=0.945, start=1.0),
                  "omega_at_bound"),
    # A shock lowers the next variance.
    "alpha.dat": (series_file(4, 1500, omega=0.2, alpha=-0.05, beta=0.9, start=1.0, floor=0.2),
                  "alpha_at_zero"),
    # A high variance is followed by a lower one.
    "beta.dat": (series_file(0, 1500, omega=1.0, alpha=0.5, beta=-0.3, start=1.0, floor=0.2),
                 "beta_at_zero"),
    # An explosive variance.
    "persistence.dat": (series_file(1, 300, omega=0.05, alpha=0.2, beta=0.85, start=1.0),
                        "persistence_at_bound"),
}


class Bounds(unittest.TestCase):

    def test_each_bound_is_flagged_written_and_holds_its_parameters(self):
        files = {name: content for name, (content, _) in BOUND_SERIES.items()}
        status, stdout, stderr = fit(files, ["--json"] + list(files))
        self.assertEqual((status, stderr), (0, []))
        records = json_lines(stdout)
        self.assertEqual([r["file"] for r in records], list(files))
        with Workspace(files) as w:
            for r in records:
                with self.subTest(file=r["file"]):
                    expected = BOUND_SERIES[r["file"]][1]
                    self.assertEqual([flag for flag, _, _ in BOUNDS if r[flag]], [expected])
                    self.assertTrue(r["converged"])
                    # The estimate is on that bound: omega at 1e-12 of the
                    # sample variance, alpha or beta at 0, alpha + beta at
                    # the default bound.
                    values = values_of(files[r["file"]])
                    mean = sum(values) / len(values)
                    variance = sum((x - mean) ** 2 for x in values) / len(values)
                    on_bound = {
                        "omega_at_bound": abs(r["omega"] / variance - 1e-12) < 1e-14,
                        "alpha_at_zero": abs(r["alpha"]) <= 1e-13,
                        "beta_at_zero": abs(r["beta"]) <= 1e-13,
                        "persistence_at_bound": abs(r["persistence"] - 0.999999) <= 1e-13,
                    }
                    self.assertTrue(on_bound[expected], r)
                    check_figures(self, r)
                    self.assertEqual(bits(probe_s(w, r)), bits(r["s"]))
        status, text, stderr = fit(files, list(files))
        self.assertEqual((status, stderr), (0, []))
        self.assertEqual(text_lines(text), "".join(text_from_json(r) for r in records))

    def test_status_says_whether_every_fit_converged(self):
        # A padded tail, where the fit is hard: printed whether it converged
        # or not, with its line on standard error and status 1 if not.
        files = {"zeros.dat": ("\n".join(simulated_returns(0, 500) + ["0"] * 500) + "\n").encode(),
                 "a.dat": SERIES["a.dat"]}
        names = list(files)
        json_status, stdout, json_stderr = fit(files, ["--json"] + names)
        text_status, text, text_stderr = fit(files, names)
        records = json_lines(stdout)
        self.assertEqual([r["file"] for r in records], names)
        unconverged = [r for r in records if not r["converged"]]
        for status, stderr in ((json_status, json_stderr), (text_status, text_stderr)):
            self.assertEqual(status, 1 if unconverged else 0)
            self.assertEqual(stderr, ["%s: did not converge: %s" % (r["file"], r["message"])
                                      for r in unconverged])
        self.assertEqual(text_lines(text), "".join(text_from_json(r) for r in records))
        for r in records:
            check_figures(self, r)


def with_token(position, token):
    lines = simulated_returns(7, 200)
    lines[position - 1] = token
    return ("\n".join(lines) + "\n").encode()


# Bad input: (file name, content: bytes, None for no file, {} for a
# directory), and for each line it gets on standard error, a piece of it.
BAD_SERIES = [
    ("missing.dat", None, ["missing.dat: cannot open: "]),
    ("folder", {}, ["folder: cannot "]),
    ("empty.dat", b"", ["empty.dat: cannot fit: "]),
    ("few.dat", b"0.5 -1 2 0.25 1\n", ["few.dat: cannot fit: "]),
    ("constant.dat", b"2.5\n" * 50, ["constant.dat: cannot fit: "]),
    ("zeros.dat", b"0\n" * 50, ["zeros.dat: cannot fit: "]),
    ("nan.dat", with_token(3, "nan"), ['nan.dat: line 3: number 3 is not finite: "nan" (at byte ']),
    ("huge.dat", with_token(200, "-1e999"), ['huge.dat: line 200: number 200 is not finite']),
    ("word.dat", with_token(9, "1.5e+"), ['word.dat: line 9: number 9 is not a number: "1.5e+"']),
]

GOOD_PANEL_COLUMNS = [simulated_returns(8, 300), simulated_returns(9, 300)]
BAD_PANELS = [
    ("ragged.csv", b"1,2,3\n4,5,6\n7,8\n", ["ragged.csv: line 3: 2 columns where line 1 has 3"]),
    ("nothing.csv", b"a,b\n", ["nothing.csv: holds no numbers"]),
    # Columns 2 and 4 are bad, 1 and 3 fitted.
    ("mixed.csv", panel_file([GOOD_PANEL_COLUMNS[0], ["0.5"] * 150 + ["NA"] * 150,
                              GOOD_PANEL_COLUMNS[1], ["1"] * 300], ",", ["p", "q", "r", "s"]),
     ['mixed.csv: line 152: column 2 (q) is not a number: "NA"',
      "mixed.csv: column 4 (s): cannot fit: "]),
]


class BadInput(unittest.TestCase):

    def check(self, rows, args, good):
        """One run over every row's file, then a good file: each bad one
        gets its line, in order, and the good ones are still fitted."""
        files = {name: content for name, content, _ in rows}
        files.update(good)
        status, stdout, stderr = fit(files, args + [name for name, _, _ in rows] + list(good))
        self.assertEqual(status, 1)
        # A row's pieces, one a line.
        pieces = [piece for _, _, row_pieces in rows for piece in row_pieces]
        self.assertEqual(len(stderr), len(pieces), stderr)
        for line, piece in zip(stderr, pieces):
            self.assertIn(piece, line)
        return json_lines(stdout)

    def test_bad_series(self):
        records = self.check(BAD_SERIES, ["--json"], {"a.dat": SERIES["a.dat"]})
        self.assertEqual([r["file"] for r in records], ["a.dat"])

    def test_each_bad_series_alone_fails_the_run(self):
        for row in BAD_SERIES:
            with self.subTest(file=row[0]):
                records = self.check([row], ["--json"], {"a.dat": SERIES["a.dat"]})
                self.assertEqual([r["file"] for r in records], ["a.dat"])

    def test_bad_panels(self):
        good = {"good.csv": panel_file(GOOD_PANEL_COLUMNS, "\t")}
        records = self.check(BAD_PANELS, ["--columns", "--json"], good)
        self.assertEqual([(r["file"], r["column"], r.get("name")) for r in records],
                         [("mixed.csv", 1, "p"), ("mixed.csv", 3, "r"),
                          ("good.csv", 1, None), ("good.csv", 2, None)])
        # Each column fitted as it would be alone.
        for r in records:
            self.assertEqual(r["n"], 300)
        self.assertEqual(without(records[0], *LABELS), without(records[2], *LABELS))
        self.assertEqual(without(records[1], *LABELS), without(records[3], *LABELS))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--doc", required=True)
    parser.add_argument("--emulator", default="")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
