#!/usr/bin/env python3
"""The project's tools and their exit statuses, from a table of command
lines: a refused one ends with status 2, a runtime failure (a file that
cannot be read or written, or differs) with status 1, each with one line on
standard error, nothing on standard output and no file written; an accepted
one with status 0 and nothing on standard error; --help prints the usage on
standard output with status 0.

Every command runs in an empty directory (with the files its row names), in
a process group of its own that is killed whole after TIMEOUT seconds, and
with GARCH_ARGUMENTS_ONLY=1, which makes the shell tools stop once their
arguments are checked: an argument let through by mistake fails the test
instead of starting a long run, a build or an installation.

Usage: tool_arguments_test.py [--likelihood-ratios EXE] [--likelihood-bench EXE]
                              [--x87-log-error EXE] [--fit-ratios EXE] [unittest options]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 10
OPTIONS = None

REFUSED, FAILS, ACCEPTED = 2, 1, 0


def shipped_data():
    with open(os.path.join(ROOT, "data.dat"), "rb") as f:
        return f.read()


def changed_data():
    """The shipped data with its last digit changed."""
    data = shipped_data()
    return data[:-2] + (b"1" if data[-2:-1] != b"1" else b"2") + data[-1:]


def python_tool(*path):
    return [sys.executable, os.path.join(ROOT, *path)]


def shell_tool(*path):
    return ["bash", os.path.join(ROOT, *path)]


def tools():
    """(name, command or None where it is not built, rows), each row
    (arguments, expected status, files to put in the directory first)."""
    data = {"data.dat": shipped_data()}
    ratios_rows = [(args, REFUSED, data) for args in (
        ["abc"], ["0"], ["-5"], ["1.5"], ["1e9"], ["100x"], ["0x10"], ["10001"], ["1000000"],
        ["100", "abc"], ["100", "0.999"], ["100", "-0.1"], ["100", "nan"], ["100", "0.5", "7"],
        ["--json"], ["--jsn", "x"], ["--json", "a", "--json", "b"])]
    ratios_rows += [
        # The largest rounds: measured first (15 s on Zen 5), the run would
        # outlast TIMEOUT.
        (["10000", "--json", "/nonexistent/dir/x.json"], FAILS, data),
        (["1", "0.995"], ACCEPTED, data),
    ]
    return [
        ("make_data.py", python_tool("tools", "make_data.py"),
         [(args, REFUSED, {}) for args in (
             ["--hepl"], ["-o", "x"], ["--check"], ["--check", "a", "b"], ["a", "b"],
             ["a", "b", "c"], ["--che", "x"])] + [
             (["--check", "/nonexistent"], FAILS, {}),
             (["--check", "."], FAILS, {}),
             (["/nonexistent/dir/data.dat"], FAILS, {}),
             (["--check", "data.dat"], FAILS, {"data.dat": changed_data()}),
             (["--check", "data.dat"], ACCEPTED, data),
         ]),
        ("kernel_cases.py", python_tool("tests", "reference", "kernel_cases.py"),
         [(args, REFUSED, {}) for args in ([], ["a"], ["a", "b", "c"], ["--bogus", "a", "b"])] + [
             (["/nonexistent", "out"], FAILS, {}),
             (["data.dat", "/nonexistent/dir/out"], FAILS, data),
         ]),
        ("make_hard_logs.py", python_tool("tests", "reference", "make_hard_logs.py"),
         [(args, REFUSED, {}) for args in (
             ["--bogus"], ["a", "b"], ["--check"], ["--check", "a", "b"])] + [
             (["--check", "/nonexistent"], FAILS, {}),
             (["/nonexistent/dir/hard_logs.txt"], FAILS, {}),
         ]),
        ("make_log_table.py", python_tool("tools", "make_log_table.py"),
         [(args, REFUSED, {}) for args in (
             [], ["--bogus"], ["glibc6"], ["x87", "a", "b"], ["--check", "x87"])] +
         [(["glibc", "/nonexistent/dir/log_table.inc"], FAILS, {})]),
        ("check_quad_log.py", python_tool("bench", "check_quad_log.py"),
         [(args, REFUSED, {}) for args in ([], ["prog"], ["prog", "x"], ["prog", "3"])] +
         [(["/nonexistent/x87-log-error", "100"], FAILS, {})]),
        ("plot_speed.py", python_tool("tools", "speed", "plot_speed.py"),
         [(args, REFUSED, {}) for args in (["--bogus"], ["speed.png"])]),
        ("fuzz-reader.sh", shell_tool("tools", "fuzz-reader.sh"),
         [(args, REFUSED, {}) for args in (
             ["abc"], ["0"], ["-5"], ["1.5"], ["100000"], ["86401"], ["60", "1"])] +
         [(args, ACCEPTED, {}) for args in (["1"], ["86400"])]),
        ("test-targets.sh", shell_tool("tools", "test-targets.sh"),
         [(args, REFUSED, {}) for args in (
             ["bogus"], ["--install-only", "bogus"], ["x86-32", "--install-only"],
             ["--help", "x86-32"])] +
         [(["--install-only", "x86-32", "aarch64"], ACCEPTED, {})]),
        ("likelihood-ratios", OPTIONS.likelihood_ratios and [OPTIONS.likelihood_ratios],
         ratios_rows),
        ("x87-log-error", OPTIONS.x87_log_error and [OPTIONS.x87_log_error],
         [(args, REFUSED, {}) for args in (
             ["abc"], ["0"], ["3"], ["1e9"], ["100x"], ["10000000001"], ["1", "2"],
             ["--samples"], ["--samples", "x"], ["--samples", "3"], ["--sample", "10"])] +
         [(args, ACCEPTED, {}) for args in (["400"], ["--samples", "4"])]),
        ("fit-ratios", OPTIONS.fit_ratios and [OPTIONS.fit_ratios],
         [(args, REFUSED, data) for args in (
             ["abc"], ["0"], ["1001"], ["1", "2"], ["--panel"], ["--panel", "0"],
             ["--panel", "100001"], ["--panel", "2", "--panel", "3"], ["--panels", "2"])] +
         [([], FAILS, {}), (["1", "--panel", "2"], ACCEPTED, data)]),
        # Its check of the committed file takes a minute, beyond TIMEOUT.
        ("make_fit_reference.py", python_tool("tests", "reference", "make_fit_reference.py"),
         [(args, REFUSED, {}) for args in (["--hepl"], ["a", "b"], ["--check"],
                                           ["--check", "a", "b"])] +
         [(["--check", "/nonexistent"], FAILS, {}),
          (["/nonexistent/dir/fit_reference.txt"], FAILS, {})]),
        ("likelihood-bench", OPTIONS.likelihood_bench and [OPTIONS.likelihood_bench],
         [(args, REFUSED, data) for args in (["abc"], ["--bogus"])]),
    ]


def run_in_directory(command, files):
    """The command's status, output and error output, and the files it left
    beside `files` in a directory that held only those."""
    with tempfile.TemporaryDirectory() as directory:
        for name, content in files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(content)
        environment = dict(os.environ, GARCH_ARGUMENTS_ONLY="1")
        process = subprocess.Popen(command, cwd=directory, env=environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            stdout, stderr = process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise AssertionError("still running after %d s: killed" % TIMEOUT)
        finally:
            try:  # whatever it left running
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        left = sorted(set(os.listdir(directory)) - set(files))
        return process.returncode, stdout, stderr, left


class ToolArguments(unittest.TestCase):

    def test_statuses(self):
        for name, command, rows in tools():
            for args, status, files in rows:
                with self.subTest(tool=name, args=args):
                    if not command:
                        self.skipTest("%s is not built here" % name)
                    returncode, stdout, stderr, left = run_in_directory(command + args, files)
                    self.assertEqual(returncode, status, stderr)
                    if status == ACCEPTED:
                        self.assertEqual(stderr, b"")
                        continue
                    self.assertEqual(stdout, b"")
                    self.assertEqual(stderr.count(b"\n"), 1, stderr)
                    self.assertEqual(left, [])

    def test_help(self):
        for name, command, _ in tools():
            with self.subTest(tool=name):
                if not command:
                    self.skipTest("%s is not built here" % name)
                returncode, stdout, stderr, left = run_in_directory(command + ["--help"], {})
                self.assertEqual(returncode, 0, stderr)
                self.assertTrue(stdout.startswith(b"usage: "), stdout)
                self.assertEqual(stderr, b"")
                self.assertEqual(left, [])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--likelihood-ratios")
    parser.add_argument("--likelihood-bench")
    parser.add_argument("--x87-log-error")
    parser.add_argument("--fit-ratios")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
