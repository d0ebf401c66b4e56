#!/usr/bin/env python3
"""The project's tools and their exit statuses, from a table of command
lines: a refused one ends with status 2, a runtime failure (a file that
cannot be read or written, or differs) with status 1, each with one line on
standard error, nothing on standard output and no file written (a "bad
arguments" line quoting them); an accepted one with status 0 and nothing on
standard error; --help prints the usage on standard output with status 0.
Each of these that prints, --help included, run again with standard output
a full device and closed: one line saying so, and status 1.  And each tool
that writes a file, from a table of ways to write it: a failed write gives
one line naming the file and status 1 and leaves the old file whole, with
nothing beside it; a write that succeeds replaces the file, keeping its
permissions.

Every command runs in an empty directory (with the files its row names), in
a process group of its own that is killed whole after TIMEOUT seconds, and
with GARCH_ARGUMENTS_ONLY=1, which makes the shell tools stop once their
arguments are checked: an argument let through by mistake fails the test
instead of starting a long run, a build or an installation.

The Python and shell tools, which no build changes, are tested with
--scripts only (in one build of a machine's suites); each executable where
it is given.

Usage: tool_arguments_test.py [--scripts] [--likelihood-ratios EXE] [--likelihood-bench EXE]
                              [--x87-log-error EXE] [--garch-fit EXE] [--fit-ratios EXE]
                              [--reading-ratios EXE] [--garch-roll EXE] [--walk-ratios EXE]
                              [--warm-refits EXE] [--fit-call-time EXE] [unittest options]
"""
import argparse
import ctypes
import json
import importlib.util
import os
import pwd
import re
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 10
# A tool that writes a file runs to the end first: make_hard_logs.py takes 7 s
# on Zen 3.
WRITE_TIMEOUT = 60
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
    return OPTIONS.scripts and [sys.executable, os.path.join(ROOT, *path)]


def shell_tool(*path):
    return OPTIONS.scripts and ["bash", os.path.join(ROOT, *path)]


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
         [(args, REFUSED, {}) for args in (["--bogus"], ["--output"], ["--outpu", "x.png"])] +
         [(args, FAILS, {"x.json": b"{}"}) for args in (["speed.json"], ["x.json"])]),
        ("readme_examples.py", python_tool("tools", "readme_examples.py"),
         [(args, REFUSED, {}) for args in (
             [], ["--check"], ["--tools"], ["--tools", ".", "a", "b"], ["--chek", "--tools", "."])] +
         [(["--tools", ".", "/nonexistent/README.md"], FAILS, {}),
          (["--check", "--tools", ".", "/dev/zero"], FAILS, {})] +
         [(["--check", "--tools", ".", "README.md"], status, {"README.md": text}) for status, text in (
             (FAILS, b"no example here\n"),
             (FAILS, b"Say:\n\n    $ echo hi\n    ho\n"),
             (ACCEPTED, b"Say:\n\n    $ echo hi\n    hi\n\nand time:\n\n"
                        b"    $ echo 1 refit, 0.5 s fitting\n    1 refit, 0.25 s fitting\n"))]),
        ("fuzz-reader.sh", shell_tool("tools", "fuzz-reader.sh"),
         [(args, REFUSED, {}) for args in (
             ["abc"], ["0"], ["-5"], ["1.5"], ["100000"], ["86401"], ["60", "1"])] +
         [(args, ACCEPTED, {}) for args in (["1"], ["86400"])]),
        ("test-targets.sh", shell_tool("tools", "test-targets.sh"),
         [(args, REFUSED, {}) for args in (
             ["bogus"], ["--install-only", "bogus"], ["x86-32", "--install-only"],
             ["--help", "x86-32"])] +
         [(["--install-only", "x86-32", "aarch64"], ACCEPTED, {})]),
        ("check-gated-suite.sh", shell_tool("tools", "check-gated-suite.sh"),
         [(args, REFUSED, {}) for args in (["--bogus"], ["a", "b"])] +
         [(args, ACCEPTED, {}) for args in ([], ["build/avx512"])]),
        ("require-cpu-flags.sh", shell_tool("tools", "require-cpu-flags.sh"),
         [(args, REFUSED, {}) for args in ([], ["sse2"], ["sse2", "--"])] +
         [(["sse2", "--", "true"], ACCEPTED, {})]),
        ("likelihood-ratios", OPTIONS.likelihood_ratios and [OPTIONS.likelihood_ratios],
         ratios_rows),
        ("x87-log-error", OPTIONS.x87_log_error and [OPTIONS.x87_log_error],
         [(args, REFUSED, {}) for args in (
             ["abc"], ["0"], ["3"], ["1e9"], ["100x"], ["10000000001"], ["1", "2"],
             ["--samples"], ["--samples", "x"], ["--samples", "3"], ["--sample", "10"])] +
         [(args, ACCEPTED, {}) for args in (["400"], ["--samples", "4"])]),
        ("garch-fit", OPTIONS.garch_fit and [OPTIONS.garch_fit],
         [(args, REFUSED, data) for args in (
             [], ["--columns"], ["--bogus", "data.dat"], ["-j", "data.dat"], ["--threads"],
             ["data.dat", "--threads"], ["--threads", "0", "data.dat"],
             ["--threads", "x", "data.dat"], ["--threads=1025", "data.dat"],
             ["--threads", "-1", "data.dat"], ["--threads", "2", "--threads=2", "data.dat"],
             ["--thread", "2", "data.dat"], ["--forecast"], ["--forecast", "data.dat"],
             ["--forecast", "0", "data.dat"], ["--forecast", "100001", "data.dat"],
             ["--forecast", "1", "--forecast", "2", "data.dat"], ["--var", "0.01", "data.dat"],
             ["--forecast", "1", "--var", "0.6", "data.dat"],
             ["--forecast", "1", "--var", "0", "data.dat"],
             ["--forecast", "1", "--var", "0.01,0.010", "data.dat"],
             ["--forecast", "1", "--var", "0.01,", "data.dat"],
             ["--forecast", "1", "--var", " 0.01", "data.dat"],
             ["--forecast", "1", "--var", "nan", "data.dat"],
             ["--forecast", "1", "--var", "0.01", "--var", "0.05", "data.dat"])] +
         [(args, FAILS, data) for args in (
             ["missing.dat"], ["--columns", "--json", "missing.dat"], ["--", "--json"])] +
         [(args, ACCEPTED, data) for args in (
             ["data.dat"], ["--json", "--threads", "2", "data.dat"], ["--threads=1024", "data.dat"],
             ["--columns", "--", "data.dat"], ["--forecast", "100000", "data.dat"],
             ["--json", "--forecast", "2", "--var", "0.5,.001,2e-3", "data.dat"])]),
        ("garch-roll", OPTIONS.garch_roll and [OPTIONS.garch_roll],
         [(args, REFUSED, data) for args in (
             [], ["--columns"], ["--bogus", "data.dat"], ["--window"], ["data.dat", "--window"],
             ["--window", "9", "data.dat"], ["--window", "x", "data.dat"],
             ["--window", "2147483648", "data.dat"], ["--expanding", "0", "data.dat"],
             ["--window", "100", "--expanding", "100", "data.dat"],
             ["--window", "100", "--window", "100", "data.dat"],
             ["--refit-every", "0", "data.dat"], ["--refit-every", "-1", "data.dat"],
             ["--horizon", "0", "data.dat"], ["--horizon", "100001", "data.dat"],
             ["--start", "0", "data.dat"], ["--start", "999", "data.dat"],
             ["--window", "500", "--start", "499", "data.dat"],
             ["--expanding", "500", "--start", "499", "data.dat"],
             ["--var", "0", "data.dat"], ["--var", "0.5000001", "data.dat"],
             ["--var", "-0.01", "data.dat"], ["--var", "0.05,0.05", "data.dat"],
             ["--var", "", "data.dat"], ["--var", "inf", "data.dat"],
             ["--var", "0.01", "--var", "0.05", "data.dat"],
             ["--json", "--csv", "data.dat"], ["--csv", "--csv", "data.dat"],
             ["--threads", "0", "data.dat"], ["--threads", "1025", "data.dat"],
             ["--threads", "2", "--threads", "2", "data.dat"])] +
         [(args, FAILS, data) for args in (
             ["missing.dat"], ["--window", "10001", "data.dat"], ["--start", "10001", "data.dat"],
             ["--columns", "--json", "missing.dat"], ["--", "--csv"])] +
         [(args, ACCEPTED, data) for args in (
             ["--start", "10000", "data.dat"],
             ["--json", "--window", "100", "--refit-every", "500", "--start", "9000", "--horizon",
              "5", "--var", "0.5,0.001", "--threads", "2", "data.dat"],
             ["--csv", "--expanding", "9990", "--", "data.dat"])]),
        ("fit-ratios", OPTIONS.fit_ratios and [OPTIONS.fit_ratios],
         [(args, REFUSED, data) for args in (
             ["abc"], ["0"], ["1001"], ["1", "2"], ["--panel"], ["--panel", "0"],
             ["--panel", "100001"], ["--panel", "2", "--panel", "3"], ["--panels", "2"],
             ["--threads"], ["--threads", "0"], ["--threads", "1025"],
             ["--threads", "2", "--threads", "2"])] +
         [([], FAILS, {}), (["1", "--panel", "2"], ACCEPTED, data),
          (["1", "--panel", "2", "--threads", "2"], ACCEPTED, data)]),
        ("reading-ratios", OPTIONS.reading_ratios and [OPTIONS.reading_ratios],
         [(args, REFUSED, data) for args in (["abc"], ["0"], ["1001"], ["1", "2"], ["--rounds"])] +
         [([], FAILS, {}), (["1"], ACCEPTED, data)]),
        ("walk-ratios", OPTIONS.walk_ratios and [OPTIONS.walk_ratios],
         [(args, REFUSED, {}) for args in (
             ["abc"], ["0"], ["1001"], ["1", "2"], ["--days"], ["--days", "9"],
             ["--window", "9"], ["--window", "6000"], ["--panel-days", "999"],
             ["--panel", "0"], ["--threads", "0"], ["--threads", "1025"],
             ["--series", "1"], ["--days", "100", "--days", "100"])] +
         [(["1", "--days", "120", "--window", "100", "--panel", "2", "--panel-days", "110",
            "--threads", "2"], ACCEPTED, {}), (["--series"], ACCEPTED, {})]),
        # Its check of the committed file takes a minute, beyond TIMEOUT.
        ("make_fit_reference.py", python_tool("tests", "reference", "make_fit_reference.py"),
         [(args, REFUSED, {}) for args in (["--hepl"], ["a", "b"], ["--check"],
                                           ["--check", "a", "b"])] +
         [(["--check", "/nonexistent"], FAILS, {}),
          (["/nonexistent/dir/fit_reference.txt"], FAILS, {})]),
        ("warm-refits", OPTIONS.warm_refits and [OPTIONS.warm_refits],
         [(args, REFUSED, {}) for args in (
             ["abc"], ["--days"], ["--days", "19"], ["--window", "9"], ["--walks", "bogus"],
             ["--walks", "steady,"], ["--seed", "0"], ["--days", "30", "--window", "30"],
             ["--days", "30", "--days", "30"])] +
         [(["--days", "30", "--window", "20", "--walks", "steady,white", "--seed", "7"],
           ACCEPTED, {})]),
        # An accepted run ends with a line on standard error (the fits' sum).
        ("fit-call-time", OPTIONS.fit_call_time and [OPTIONS.fit_call_time],
         [(args, REFUSED, data) for args in (
             [], ["data.dat", "--repeat"], ["data.dat", "--repeat", "0"],
             ["data.dat", "--rounds", "1001"], ["data.dat", "--threads", "1025"],
             ["data.dat", "--rounds", "1", "--rounds", "1"], ["data.dat", "--bogus"])] +
         [(["missing.txt"], FAILS, {})]),
        # Its entries fix their repetitions, least time and aggregates: the
        # options for those would do nothing, and are refused; so is a word
        # Google Benchmark does not know, which it would answer with its own
        # usage and status 0.
        ("likelihood-bench", OPTIONS.likelihood_bench and [OPTIONS.likelihood_bench],
         [(args, REFUSED, data) for args in (
             ["abc"], ["--bogus"], ["--benchmark_repetitions=3"], ["--benchmark_min_time=1"],
             ["--benchmark_report_aggregates_only=false"],
             ["--benchmark_display_aggregates_only=true"], ["--benchmark_list_tests", "--help"],
             ["--benchmark_format=xml"], ["--benchmark_out_format=JSON"],
             ["--benchmark_time_unit=min"])] +
         # One kernel timed (1 s), its report through the library's flush.
         [(["--benchmark_filter=plain", "--benchmark_format=json"], ACCEPTED, data)]),
    ]


def writers():
    """(name, command or None where it is not built or cannot run here,
    its arguments around the file it writes, files to put in the directory
    first, whether it stands for its language's OutputFile) for each tool
    that writes a file."""
    data = {"data.dat": shipped_data()}
    has_matplotlib = importlib.util.find_spec("matplotlib") is not None
    measurements = os.path.join(ROOT, "tools", "speed", "zen5-avx2.json")
    return [
        ("make_data.py", python_tool("tools", "make_data.py"), lambda out: [out], {}, True),
        ("kernel_cases.py", python_tool("tests", "reference", "kernel_cases.py"),
         lambda out: ["data.dat", out], data, False),
        ("make_hard_logs.py", python_tool("tests", "reference", "make_hard_logs.py"),
         lambda out: [out], {}, False),
        ("make_log_table.py", python_tool("tools", "make_log_table.py"),
         lambda out: ["x87", out], {}, False),
        ("plot_speed.py", has_matplotlib and python_tool("tools", "speed", "plot_speed.py"),
         lambda out: [measurements, "--output", out], {}, False),
        ("likelihood-ratios", OPTIONS.likelihood_ratios and [OPTIONS.likelihood_ratios],
         lambda out: ["1", "--json", out], data, True),
    ]


OLD = b"what the file held before the run\n"


def old_file(path, mode):
    with open(path, "wb") as f:
        f.write(OLD)
    os.chmod(path, mode)


def old_output(directory):
    """out, holding OLD, readable by its owner and group only."""
    old_file(os.path.join(directory, "out"), 0o640)


def locked_directory(directory):
    """locked/, which takes no new file, holding out (OLD, writable by all)."""
    os.chmod(directory, 0o755)
    locked = os.path.join(directory, "locked")
    os.mkdir(locked)
    old_file(os.path.join(locked, "out"), 0o666)
    os.chmod(locked, 0o555)


def limit_file_size():
    """Files of at most 64 bytes: a write beyond fails (File too large)
    rather than ending the process by SIGXFSZ."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))


# The capabilities that let root pass over a file's permissions:
# CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER.
PERMISSION_OVERRIDES = (1, 2, 3)
PR_CAPBSET_DROP = 24


def unprivileged():
    """Where the test runs as root, whom no directory's permissions stop:
    still root, so that the command can read the checkout wherever it lies
    (a clone in a private temporary directory, say), but without the
    capabilities that override permissions, dropped from the bounding set so
    that the command run keeps none of them; as nobody where they cannot be
    dropped."""
    if os.geteuid() != 0:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    if all(libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0 for cap in PERMISSION_OVERRIDES):
        return
    nobody = pwd.getpwnam("nobody")
    os.setgroups([])
    os.setgid(nobody.pw_gid)
    os.setuid(nobody.pw_uid)


# (what is written, the file, set-up, in the child before the command,
# status, reason in the message or None, the files set up and what each must
# hold afterwards: "old" (OLD, untouched) or "new" (written), with their
# permissions; whether every tool is run so, or only one for each language,
# where the case shows OutputFile itself and not how a tool uses it).
WRITES = [
    ("a file replaced", "out", old_output, None, ACCEPTED, None, {"out": ("new", 0o640)}, True),
    ("a full device", "/dev/full", None, None, FAILS, "No space left on device", {}, True),
    ("a directory", ".", None, None, FAILS, "Is a directory", {}, True),
    ("a new file in a directory that takes none", "locked/new", locked_directory, unprivileged,
     FAILS, "Permission denied", {"locked/out": ("old", 0o666)}, True),
    ("a write beyond the file size limit", "out", old_output, limit_file_size, FAILS,
     "File too large", {"out": ("old", 0o640)}, False),
    ("a new file's write beyond the file size limit", "new", None, limit_file_size, FAILS,
     "File too large", {}, False),
    ("a file in a directory that takes no new file, written in place", "locked/out",
     locked_directory, unprivileged, ACCEPTED, None, {"locked/out": ("new", 0o666)}, False),
]


# Where standard output goes for a failed write (a file to open, or None:
# closed), and the reason the tool must give.
FAILED_OUTPUTS = [("a full device", "/dev/full", "No space left on device"),
                  ("closed", None, "Bad file descriptor")]


def close_standard_output():
    os.close(1)


def failed_output_line(command, reason):
    """The line a tool must give when standard output fails: the C++ and
    Python tools' own, or bash's for a shell tool's echo."""
    if command[0] == "bash":
        return r"\S+\.sh: line \d+: echo: write error: %s\n" % reason
    return re.escape("standard output: cannot write: %s\n" % reason)


def run_in_directory(command, files, prepare=None, before_exec=None, timeout=TIMEOUT,
                     output=subprocess.PIPE):
    """The command's status, output and error output, and every file under a
    directory that held only `files` (then `prepare(directory)`) when it
    started, by path, as (content, permissions).  `before_exec` runs in the
    child before the command; `output` is its standard output, read back
    when it is the default pipe."""
    with tempfile.TemporaryDirectory() as directory:
        for name, content in files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(content)
        if prepare:
            prepare(directory)
        environment = dict(os.environ, GARCH_ARGUMENTS_ONLY="1", PYTHONDONTWRITEBYTECODE="1")
        process = subprocess.Popen(command, cwd=directory, env=environment,
                                   stdout=output, stderr=subprocess.PIPE,
                                   start_new_session=True, preexec_fn=before_exec)
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise AssertionError("still running after %d s: killed" % timeout)
        finally:
            try:  # whatever it left running
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        contents = {}
        for folder, subfolders, names in os.walk(directory):
            os.chmod(folder, 0o755)  # so that the directory can be removed
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    contents[os.path.relpath(path, directory)] = (
                        f.read(), os.stat(path).st_mode & 0o7777)
        return process.returncode, stdout, stderr, contents


class ToolArguments(unittest.TestCase):

    def check_failed_output(self, command, files):
        """The command, which prints when it may, run with standard output
        full and closed: one line saying so, status 1, no file left."""
        for what, device, reason in FAILED_OUTPUTS:
            with self.subTest(output=what):
                with open(device or os.devnull, "wb") as output:
                    returncode, _, stderr, contents = run_in_directory(
                        command, files, before_exec=None if device else close_standard_output,
                        output=output)
                self.assertEqual(returncode, FAILS, stderr)
                self.assertRegex(stderr.decode(), "^%s$" % failed_output_line(command, reason))
                self.assertEqual(sorted(set(contents) - set(files)), [])

    def test_statuses(self):
        for name, command, rows in tools():
            for args, status, files in rows:
                with self.subTest(tool=name, args=args):
                    if not command:
                        self.skipTest("%s is not built or not tested here" % name)
                    returncode, stdout, stderr, contents = run_in_directory(command + args, files)
                    left = sorted(set(contents) - set(files))
                    self.assertEqual(returncode, status, stderr)
                    if status == ACCEPTED:
                        self.assertEqual(stderr, b"")
                        if stdout:
                            self.check_failed_output(command + args, files)
                        continue
                    self.assertEqual(stdout, b"")
                    self.assertEqual(stderr.count(b"\n"), 1, stderr)
                    if b"bad arguments" in stderr:
                        self.assertIn(("'%s'" % " ".join(args)).encode(), stderr)
                    self.assertEqual(left, [])

    def test_help(self):
        for name, command, _ in tools():
            with self.subTest(tool=name):
                if not command:
                    self.skipTest("%s is not built or not tested here" % name)
                returncode, stdout, stderr, contents = run_in_directory(command + ["--help"], {})
                self.assertEqual(returncode, 0, stderr)
                self.assertTrue(stdout.startswith(b"usage: "), stdout)
                self.assertEqual(stderr, b"")
                self.assertEqual(contents, {})
                self.check_failed_output(command + ["--help"], {})


class WriteFailures(unittest.TestCase):

    def test_writes(self):
        with tempfile.TemporaryDirectory() as matplotlib_settings:
            # matplotlib's cache, where nobody may write it too.
            os.chmod(matplotlib_settings, 0o777)
            os.environ["MPLCONFIGDIR"] = matplotlib_settings
            for name, command, arguments, files, stands_for_language in writers():
                for (what, output, prepare, before_exec, status, reason, expected,
                     every_tool) in WRITES:
                    if not (every_tool or stands_for_language):
                        continue
                    with self.subTest(tool=name, write=what):
                        if not command:
                            self.skipTest("%s is not built, not tested or cannot run here" % name)
                        if before_exec is unprivileged and os.geteuid() == 0:
                            try:
                                pwd.getpwnam("nobody")
                            except KeyError:
                                self.skipTest("no user nobody to run as")
                        returncode, _, stderr, contents = run_in_directory(
                            command + arguments(output), files, prepare, before_exec,
                            WRITE_TIMEOUT)
                        self.assertEqual(returncode, status, stderr)
                        self.assertEqual(stderr, b"" if reason is None else (
                            "%s: cannot write %s: %s\n" % (name, output, reason)).encode())
                        # Nothing beside the files set up: no temporary left.
                        self.assertEqual(set(contents), set(files) | set(expected))
                        for path, (state, mode) in expected.items():
                            content, permissions = contents[path]
                            self.assertEqual(permissions, mode, path)
                            if state == "old":
                                self.assertEqual(content, OLD, path)
                            else:
                                self.assertNotIn(content, (OLD, b""), path)


class Measurements(unittest.TestCase):

    def test_likelihood_ratios_names_the_commit_it_was_built_from(self):
        # Looked up at every build: a commit of this repository ("-dirty"
        # after it where tracked files differed), or "unknown" where the
        # sources are no git checkout.
        if not OPTIONS.likelihood_ratios:
            self.skipTest("likelihood-ratios is not built here")
        status, stdout, stderr, contents = run_in_directory(
            [OPTIONS.likelihood_ratios, "1", "--json", "m.json"], {"data.dat": shipped_data()})
        self.assertEqual(status, 0, stderr)
        commit = json.loads(contents["m.json"][0])["commit"]
        self.assertTrue(stdout.split(b"\n")[0].endswith(b"; commit " + commit.encode()), stdout)
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True)
        if commit == "unknown":
            self.assertNotEqual(head.returncode, 0, "a checkout, but no commit named")
        else:
            self.assertRegex(commit, r"^[0-9a-f]{7,40}(-dirty)?$")
            known = subprocess.run(["git", "-C", ROOT, "cat-file", "-e",
                                    commit.removesuffix("-dirty") + "^{commit}"],
                                   capture_output=True)
            self.assertEqual(known.returncode, 0, "%s is no commit of %s" % (commit, ROOT))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--scripts", action="store_true")
    parser.add_argument("--likelihood-ratios")
    parser.add_argument("--likelihood-bench")
    parser.add_argument("--x87-log-error")
    parser.add_argument("--garch-fit")
    parser.add_argument("--fit-ratios")
    parser.add_argument("--reading-ratios")
    parser.add_argument("--garch-roll")
    parser.add_argument("--walk-ratios")
    parser.add_argument("--warm-refits")
    parser.add_argument("--fit-call-time")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
