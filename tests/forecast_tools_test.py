#!/usr/bin/env python3
"""End-to-end tests of the forecasting tools: garch-fit --forecast and
garch-roll.  Each runs a tool in a fresh temporary directory holding the
files under test (named relatively, so that a Windows build under Wine finds
them too) and checks its standard output, standard error and status.

Usage: forecast_tools_test.py --garch-fit EXE --garch-roll EXE
                              [--emulator "CMD ARGS"] [unittest options]
"""

import argparse
import csv
import io
import json
import math
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

from simulated_returns import simulated_returns

OPTIONS = None


def series_file(values):
    return ("\n".join(values) + "\n").encode()


def run(files, program, args):
    """(status, standard output, standard error lines)."""
    directory = tempfile.mkdtemp(prefix="garch-forecast-test-")
    try:
        for name, content in files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(content)
        done = subprocess.run(shlex.split(OPTIONS.emulator) + [program] + list(args),
                              cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=600)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace").splitlines()


def fit(files, args):
    return run(files, OPTIONS.garch_fit, args)


def roll(files, args):
    return run(files, OPTIONS.garch_roll, args)


def json_lines(stdout):
    return [json.loads(line) for line in stdout.decode().splitlines()]


def without(record, *keys):
    return {key: value for key, value in record.items() if key not in keys}


def close(a, b, tolerance):
    return abs(a - b) <= tolerance * abs(b)


NORMAL = statistics.NormalDist()
VALUES = simulated_returns(1, 1500)
SERIES = {"a.dat": series_file(VALUES)}


class FitForecast(unittest.TestCase):

    def test_adds_the_forecasts_and_nothing_else(self):
        status, plain, stderr = fit(SERIES, ["--json", "a.dat"])
        self.assertEqual((status, stderr), (0, []))
        status, stdout, stderr = fit(SERIES, ["--json", "--forecast", "4", "--var",
                                              "0.010,0.5,0.001", "a.dat"])
        self.assertEqual((status, stderr), (0, []))
        before, r = json_lines(plain)[0], json_lines(stdout)[0]
        added = ("forecast_variance", "forecast_variance_sum", "var", "es")
        self.assertEqual(list(r)[-4:], list(added))
        self.assertEqual(without(r, "seconds", *added), without(before, "seconds"))

        # The path is the recursion with y^2 replaced by h; its sum in order.
        path = r["forecast_variance"]
        self.assertEqual(len(path), 4)
        for h, following in zip(path, path[1:]):
            self.assertTrue(close(following, r["omega"] + (r["alpha"] + r["beta"]) * h, 1e-14))
        self.assertEqual(r["forecast_variance_sum"], ((path[0] + path[1]) + path[2]) + path[3])

        # h_n from the series' own recursion (here unfused, so not to the
        # bit), and the tails from it and the series' standardized residuals:
        # the ceil(p m)-th smallest of the m residuals, and their mean.
        y = [float(v) for v in VALUES]
        mean = sum(y) / len(y)
        h = sum((v - mean) ** 2 for v in y) / (len(y) - 1)
        residuals = []
        for t, v in enumerate(y):
            h = r["omega"] + r["alpha"] * v * v + r["beta"] * h
            if t + 1 < len(y):
                residuals.append(y[t + 1] / math.sqrt(h))
        self.assertTrue(close(path[0], h, 1e-12), (path[0], h))
        residuals.sort()
        self.assertEqual(sorted(r["var"]), sorted(["0.010", "0.5", "0.001"]))
        for text in ("0.010", "0.5", "0.001"):
            with self.subTest(level=text):
                p = float(text)
                z = NORMAL.inv_cdf(p)
                k = math.ceil(p * len(residuals))
                root = math.sqrt(path[0])
                want = {"var": (root * z, root * residuals[k - 1]),
                        "es": (-root * NORMAL.pdf(z) / p, root * sum(residuals[:k]) / k)}
                # In units of sqrt(h): the value at risk at 0.5 is 0.
                near = lambda got, want, tolerance: abs(got - want) <= tolerance * root * max(
                    1.0, abs(want / root))
                for key, (gaussian, filtered) in want.items():
                    self.assertTrue(near(r[key][text]["gaussian"], gaussian, 1e-12),
                                    (key, r[key][text], gaussian))
                    self.assertTrue(near(r[key][text]["filtered"], filtered, 1e-9),
                                    (key, r[key][text], filtered))

    def test_text_shows_what_json_gives(self):
        args = ["--forecast", "3", "--var", "0.05", "a.dat"]
        status, text, stderr = fit(SERIES, args)
        self.assertEqual((status, stderr), (0, []))
        _, plain, _ = fit(SERIES, ["a.dat"])
        _, stdout, _ = fit(SERIES, ["--json"] + args)
        r = json_lines(stdout)[0]
        lines = text.decode().splitlines()
        # The fit's block as before, the forecast's lines before its blank line.
        self.assertEqual(lines[:-3], plain.decode().splitlines()[:-1])
        self.assertEqual(lines[-3], "  forecast variance of the next 3 values: " +
                         " ".join("%.6g" % h for h in r["forecast_variance"]) +
                         ", sum %.6g" % r["forecast_variance_sum"])
        self.assertEqual(lines[-2], "  at 0.05: value at risk %.6g gaussian, %.6g filtered; "
                         "shortfall %.6g gaussian, %.6g filtered" % (
                             r["var"]["0.05"]["gaussian"], r["var"]["0.05"]["filtered"],
                             r["es"]["0.05"]["gaussian"], r["es"]["0.05"]["filtered"]))
        self.assertEqual(lines[-1], "")


# Two zero returns among a.dat's realised values, left out of QLIKE.
ROLL_SERIES = {"a.dat": series_file(simulated_returns(2, 230) + ["0.000000", "-0.000000"] +
                                    simulated_returns(6, 28)),
               "b.dat": series_file(simulated_returns(3, 230, 0.02, 0.12, 0.85))}
WALK = ["--window", "200", "--refit-every", "7", "--start", "205", "--var", "0.05,0.25"]


def roll_records(args, files=ROLL_SERIES):
    status, stdout, stderr = roll(files, ["--json"] + args)
    assert (status, stderr) == (0, []), (status, stderr)
    return json_lines(stdout)


class Roll(unittest.TestCase):

    def test_dates_line_up_with_the_series(self):
        records = roll_records(WALK + ["--horizon", "3", "a.dat"])
        dates, summary = records[:-1], records[-1]
        y = [float(v) for v in ROLL_SERIES["a.dat"].split()]
        self.assertEqual([d["t"] for d in dates], list(range(205, 261)))
        self.assertEqual([d["t"] for d in dates if d["refit"]], list(range(205, 261, 7)))
        previous = None
        for d in dates:
            with self.subTest(t=d["t"]):
                self.assertEqual(d["series"], "a.dat")
                self.assertEqual(len(d["variance_path"]), 3)
                self.assertEqual(d["variance_path"][0], d["variance"])
                parameters = (d["omega"], d["alpha"], d["beta"], d["s"])
                if not d["refit"]:
                    self.assertEqual(parameters, previous)  # the last refit's
                previous = parameters
                # y_(t+1) is the file's value t + 1, 1-based; a violation a fall below.
                realised = y[d["t"]] if d["t"] < len(y) else None
                self.assertEqual(d["realised"], realised)
                for level in ("0.05", "0.25"):
                    for way in ("gaussian", "filtered"):
                        self.assertEqual(d["violation"][level][way],
                                         None if realised is None
                                         else realised < d["var"][level][way])
        # The losses pair each forecast with the value it forecasts.
        pairs = [(d["realised"] ** 2, d["variance"]) for d in dates if d["realised"] is not None]
        self.assertTrue(close(summary["mse"], sum((y2 - h) ** 2 for y2, h in pairs) / len(pairs),
                              1e-12))
        kept = [y2 / h for y2, h in pairs if y2 > 0]
        self.assertEqual(summary["qlike_left_out"], len(pairs) - len(kept))
        self.assertEqual(summary["qlike_left_out"], 2)  # the zeros put in the series
        self.assertTrue(close(summary["qlike"], sum(r - math.log(r) - 1 for r in kept) / len(kept),
                              1e-12))
        self.assertTrue(summary["summary"])
        self.assertEqual((summary["dates"], summary["backtested"], summary["refits"],
                          summary["not_converged"]), (56, 55, 8, 0))
        for level in ("0.05", "0.25"):
            self.assertEqual(summary["expected"][level], 55 * float(level))
            for way in ("gaussian", "filtered"):
                self.assertEqual(summary["violations"][level][way],
                                 sum(bool(d["violation"][level][way]) for d in dates))
                for test in ("kupiec", "independence", "conditional_coverage"):
                    self.assertEqual(sorted(summary[test][level][way]), ["p_value", "statistic"])
        self.assertEqual(sorted(summary), sorted([
            "series", "summary", "dates", "backtested", "refits", "not_converged",
            "violations", "expected", "kupiec", "independence", "conditional_coverage",
            "qlike", "qlike_left_out", "mse", "seconds"]))

    def test_the_first_refit_is_garch_fits_fit_of_its_window(self):
        for window, expanding in ((200, False), (40, True)):
            with self.subTest(expanding=expanding):
                start = 230
                lines = ROLL_SERIES["a.dat"].splitlines()
                first = 0 if expanding else start - window
                files = dict(ROLL_SERIES, **{"w.dat": b"\n".join(lines[first:start]) + b"\n"})
                status, stdout, stderr = fit(files, ["--json", "--forecast", "1", "w.dat"])
                self.assertEqual((status, stderr), (0, []))
                alone = json_lines(stdout)[0]
                option = "--expanding" if expanding else "--window"
                d = roll_records([option, str(window), "--start", str(start), "a.dat"])[0]
                self.assertEqual((d["t"], d["refit"]), (start, True))
                for key in ("omega", "alpha", "beta", "s", "var", "es"):
                    self.assertEqual(d[key], alone[key], key)
                self.assertEqual(d["variance"], alone["forecast_variance"][0])

    def test_outputs_agree_and_do_not_depend_on_threads(self):
        columns = [ROLL_SERIES[name].split()[:230] for name in ("a.dat", "b.dat")]
        panel = {"p.csv": b"x,y\n" + b"".join(b"%s,%s\n" % pair for pair in zip(*columns))}
        files = dict(ROLL_SERIES, **panel)
        args = WALK + ["--horizon", "2", "--columns", "p.csv"]
        outputs = {}
        for form in ("--json", "--csv", None):
            for threads in ("1", "2"):
                status, stdout, stderr = roll(files, args + ["--threads", threads] +
                                              ([form] if form else []))
                self.assertEqual((status, stderr), (0, []))
                outputs[form, threads] = stdout
        strip = lambda text: [without(r, "seconds") for r in json_lines(text)]
        self.assertEqual(strip(outputs["--json", "1"]), strip(outputs["--json", "2"]))
        self.assertEqual(outputs["--csv", "1"], outputs["--csv", "2"])
        timeless = lambda text: re.sub(rb"; [0-9.]+ s fitting\r?\n", b"", text)
        self.assertEqual(timeless(outputs[None, "1"]), timeless(outputs[None, "2"]))
        records = json_lines(outputs["--json", "1"])
        self.assertEqual([(r["series"], r["column"], "summary" in r) for r in records],
                         [(name, column, last) for name, column in (("x", 1), ("y", 2))
                          for last in [False] * 26 + [True]])
        dates = [r for r in records if "summary" not in r]
        rows = list(csv.DictReader(io.StringIO(outputs["--csv", "1"].decode())))
        self.assertEqual(len(rows), len(dates))
        for row, d in zip(rows, dates):
            self.assertEqual((row["series"], int(row["column"]), row["date"], int(row["t"]),
                              row["refit"] == "1"), (d["series"], d["column"], "", d["t"], d["refit"]))
            number = lambda text: float(text) if text else None
            self.assertEqual([number(row[k]) for k in ("omega", "alpha", "beta", "s", "variance",
                                                       "variance_2", "variance_sum", "realised")],
                             [d[k] for k in ("omega", "alpha", "beta", "s")] +
                             d["variance_path"] + [d["variance_sum"], d["realised"]])
            for level in ("0.05", "0.25"):
                for way in ("gaussian", "filtered"):
                    self.assertEqual(float(row["var_%s_%s" % (way, level)]), d["var"][level][way])
                    self.assertEqual(float(row["es_%s_%s" % (way, level)]), d["es"][level][way])
                    flag = row["violation_%s_%s" % (way, level)]
                    self.assertEqual(None if flag == "" else flag == "1",
                                     d["violation"][level][way])
        # The table: a line naming the walk, a header, a row a date, then the summary.
        text = outputs[None, "1"].decode().split("\n\n")[0].splitlines()
        self.assertEqual(text[0], "p.csv: column 1 (x): a moving window of 200 values, a refit "
                         "every 7 dates, dates t = 205 to 230, horizon 2")
        self.assertEqual(text[1].split()[:9], ["t", "refit", "omega", "alpha", "beta",
                                                "variance", "sum", "realised", "var_g_0.05"])
        for line, d in zip(text[2:28], dates):
            fields = line.split()
            self.assertEqual(fields[:8], [str(d["t"]), "yes" if d["refit"] else "-"] +
                             ["%.6g" % d[k] for k in ("omega", "alpha", "beta", "variance",
                                                       "variance_sum")] +
                             ["%.6g" % d["realised"] if d["realised"] is not None else "-"])
        self.assertTrue(text[28].startswith("  26 dates, 25 with the next value; 4 refits, "
                                            "0 not converged; "), text[28])

    def test_a_panels_dates_label_each_date(self):
        values = ROLL_SERIES["b.dat"].split()
        labels = ["2020-%03d" % day for day in range(1, len(values) + 1)]
        panel = {"d.csv": b"date,x\n" + b"".join(
            b"%s,%s\n" % (label.encode(), value) for label, value in zip(labels, values))}
        records = roll_records(WALK + ["--columns", "d.csv"], panel)
        dates = records[:-1]
        self.assertEqual([(d["series"], d["column"]) for d in records], [("x", 2)] * len(records))
        # The label of the line that holds y_t, the window's last value.
        self.assertEqual([d["date"] for d in dates], [labels[d["t"] - 1] for d in dates])
        self.assertEqual([d["realised"] for d in dates[:-1]],
                         [float(values[d["t"]]) for d in dates[:-1]])
        self.assertNotIn("date", records[-1])
        status, stdout, stderr = roll(panel, WALK + ["--csv", "--columns", "d.csv"])
        self.assertEqual((status, stderr), (0, []))
        rows = list(csv.DictReader(io.StringIO(stdout.decode())))
        self.assertEqual([(row["date"], int(row["t"])) for row in rows],
                         [(d["date"], d["t"]) for d in dates])
        status, stdout, stderr = roll(panel, WALK + ["--columns", "d.csv"])
        self.assertEqual((status, stderr), (0, []))
        lines = stdout.decode().splitlines()
        self.assertEqual(lines[1].split()[:3], ["t", "date", "refit"])
        self.assertEqual([line.split()[:2] for line in lines[2:2 + len(dates)]],
                         [[str(d["t"]), d["date"]] for d in dates])
        # garch-fit leaves the dates out of the series, as garch-roll does.
        status, stdout, stderr = fit(panel, ["--json", "--columns", "d.csv"])
        self.assertEqual((status, stderr), (0, []))
        self.assertEqual([r["column"] for r in json_lines(stdout)], [2])

    def test_bad_input_is_one_line_and_the_others_are_still_walked(self):
        files = dict(ROLL_SERIES, **{"bad.dat": b"1.5\n2.5x\n",
                                     "short.dat": series_file(simulated_returns(4, 150)),
                                     "ends.dat": series_file(simulated_returns(5, 204))})
        status, stdout, stderr = roll(files, ["--json"] + WALK + [
            "missing.dat", "a.dat", "bad.dat", "short.dat", "ends.dat", "b.dat"])
        self.assertEqual(status, 1)
        self.assertEqual(len(stderr), 4, stderr)
        self.assertTrue(stderr[0].startswith("missing.dat: cannot open: "), stderr[0])
        self.assertTrue(stderr[1].startswith("bad.dat: line 2: number 2 is not a number: "), stderr[1])
        self.assertEqual(stderr[2:], [
            "short.dat: cannot walk: a window of 200 values, longer than the series (150)",
            "ends.dat: cannot walk: a first date t = 205 after the series' last, t = 204"])
        self.assertEqual([r["series"] for r in json_lines(stdout) if "summary" in r],
                         ["a.dat", "b.dat"])


class FailedWrites(unittest.TestCase):
    @unittest.skipIf(not os.path.exists("/dev/full"), "no /dev/full here")
    def test_a_failed_write_is_reported(self):
        for program, args in ((OPTIONS.garch_roll, ["--help"]),
                              (OPTIONS.garch_roll, WALK + ["a.dat"]),
                              (OPTIONS.garch_fit, ["--forecast", "2", "a.dat"])):
            with self.subTest(program=program, args=args):
                directory = tempfile.mkdtemp(prefix="garch-forecast-test-")
                try:
                    with open(os.path.join(directory, "a.dat"), "wb") as f:
                        f.write(ROLL_SERIES["a.dat"])
                    with open("/dev/full", "wb") as full:
                        done = subprocess.run(shlex.split(OPTIONS.emulator) + [program] + args,
                                              cwd=directory, stdout=full, stderr=subprocess.PIPE,
                                              timeout=600)
                finally:
                    shutil.rmtree(directory, ignore_errors=True)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode().splitlines(),
                                 ["standard output: cannot write: No space left on device"])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--garch-fit", required=True)
    parser.add_argument("--garch-roll", required=True)
    parser.add_argument("--emulator", default="")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
