#!/usr/bin/env python3
"""End-to-end tests of garch-bench: each runs the program in a fresh
temporary directory holding the data.dat under test and checks its standard
output, standard error and exit status.

Usage: program_test.py --program EXE --probe EXE --data DATA_FILE
                       [--emulator "CMD ARGS"] [unittest options]
The probe (kernel_probe) gives the likelihood the result line must carry and
the platform's clock rate and line break.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
COUNT = 10000
REPETITIONS = 1000
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def run(executable, directory, args=(), prefix=(), stdout=subprocess.PIPE):
    command = list(prefix) + shlex.split(OPTIONS.emulator) + [executable] + list(args)
    return subprocess.run(command, cwd=directory, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=300)


# Root reads every file whatever its permissions; an unreadable file is then
# shown to the program by running it as the unprivileged user "nobody".
AS_UNPRIVILEGED = (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                   if hasattr(os, "geteuid") and os.geteuid() == 0 else [])


class Workspace:
    """A temporary directory into which a test puts its data.dat."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="garch-program-test-")
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def data(self, content):
        with open(os.path.join(self.path, "data.dat"), "wb") as f:
            f.write(content)


def shipped_data():
    with open(OPTIONS.data, "rb") as f:
        return f.read()


def shipped_numbers():
    return shipped_data().split()


def numbers_text(tokens, line_break=b"\n"):
    return b"".join(t + line_break for t in tokens)


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


_probe_cache = {}


def probe(content):
    """The likelihood field, clock rate and line break the program should show."""
    if content not in _probe_cache:
        with Workspace() as w:
            w.data(content)
            result = run(OPTIONS.probe, w.path)
        if result.returncode != 0:
            raise RuntimeError("kernel probe failed: %r" % result)
        lines = result.stdout.splitlines(keepends=True)
        fields = dict(line.split() for line in result.stdout.decode().splitlines())
        _probe_cache[content] = (fields["likelihood"], float(fields["clocks_per_second"]),
                                 lines[0][len(lines[0].rstrip(b"\r\n")):])
    return _probe_cache[content]


TICK = rb"\d+\.\d{6}"
OUTPUT = re.compile(rb"((?:" + TICK + rb"){%d})output,C, (-?\d+\.\d{6}), (\d+\.\d{6})(\r?\n)"
                    % REPETITIONS)


class ValidInput(unittest.TestCase):

    def check_run(self, content, args=(), likelihood_from=None):
        """Runs the program on `content` and checks the whole of its output;
        the likelihood must be the one of `likelihood_from` (default: the same
        content) as the probe computes it."""
        expected_likelihood, clocks_per_second, line_break = probe(likelihood_from or content)
        with Workspace() as w:
            w.data(content)
            result = run(OPTIONS.program, w.path, args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        match = OUTPUT.fullmatch(result.stdout)
        self.assertIsNotNone(match, result.stdout[-200:])
        ticks_text, likelihood, best, end = match.groups()
        self.assertEqual(end, line_break)
        self.assertEqual(likelihood.decode(), expected_likelihood)

        ticks = [float(t) for t in re.findall(TICK, ticks_text)]
        self.assertEqual(len(ticks), REPETITIONS)
        # Clock ticks are whole numbers: six zero decimals each.
        self.assertTrue(all(t == int(t) for t in ticks))
        # The best time is the smallest tick count, in milliseconds, by the
        # program's own arithmetic: ticks * (1 / rate), then * 1000.
        best_ms = (min(ticks) * (1.0 / clocks_per_second)) * 1000.0
        self.assertEqual(best.decode(), "%f" % best_ms)
        if clocks_per_second == 1000.0:
            self.assertRegex(best.decode(), r"^\d+\.000000$")
        return likelihood

    def test_shipped_data(self):
        self.check_run(shipped_data())

    def test_numbers_after_the_first_10000_are_never_read(self):
        tokens = shipped_numbers()[:COUNT]
        self.check_run(numbers_text(tokens) + b"12.5\nnot-a-number \xff\xfe 1e999\n",
                       likelihood_from=numbers_text(tokens))

    def test_arguments_change_nothing(self):
        self.check_run(shipped_data(), args=["--help", "other.dat", "-1"])

    def test_crlf_line_ends_and_other_white_space(self):
        tokens = shipped_numbers()
        plain = numbers_text(tokens)
        self.check_run(numbers_text(tokens, b"\r\n"), likelihood_from=plain)
        self.check_run(b"  \t" + b" \t ".join(tokens) + b"\t", likelihood_from=plain)

    def test_fixture_files_among_the_shipped_numbers(self):
        # Each fixture holds a few valid numbers; the shipped data fills the
        # rest of the 10000.  The probe reads the same bytes with fscanf.
        tokens = shipped_numbers()
        self.check_run(fixture("thousand_digits.dat") + numbers_text(tokens[1:COUNT]))
        self.check_run(numbers_text(tokens[:COUNT - 3]) + fixture("no_final_line_break.dat"))
        self.check_run(fixture("form_feed_vertical_tab.dat") + b"\v".join(tokens[:COUNT - 5]))

    def test_numbers_that_underflow_are_valid(self):
        # Zero or a denormal: finite, so the series is a valid one.
        tokens = shipped_numbers()[:COUNT]
        tokens[2:4] = [b"1e-400", b"-4.9e-324"]
        self.check_run(numbers_text(tokens))


# Bad input: (name, data.dat content or None for no file, pieces the one-line
# message on standard error must contain).
def tokens_with(position, token):
    tokens = shipped_numbers()[:COUNT]
    tokens[position - 1] = token
    return numbers_text(tokens)


def bad_inputs():
    return [
        ("missing file", None, [b"cannot open", b"No such file"]),
        ("empty file", b"", [b"holds 0 numbers, needs 10000"]),
        ("one number short", numbers_text(shipped_numbers()[:COUNT - 1]),
         [b"holds 9999 numbers, needs 10000"]),
        ("word among the numbers", tokens_with(57, b"abc"),
         [b"line 57", b"number 57 of 10000", b'"abc"']),
        ("first token bad", tokens_with(1, b"--1"), [b"line 1:", b"number 1 of", b'"--1"']),
        ("last token bad", tokens_with(COUNT, b"1.5.2"), [b"number 10000 of", b'"1.5.2"']),
        ("number with trailing text", tokens_with(300, b"2.5kg"), [b"number 300 of", b'"2.5kg"']),
        ("comma decimal point", tokens_with(2, b"0,5"), [b"number 2 of", b'"0,5"']),
        ("binary bytes", fixture("binary.dat"),
         [b"line 2: number 3 of 10000 is not a number", b'"3\\x00\\x01\\xFE\\xFF\\x80"',
          b"(at byte 8)"]),
        # Built here rather than committed: one token of a megabyte of digits,
        # far beyond the range of a double, shown cut to 40 bytes.
        ("a megabyte token of digits", b"9" * 2**20 + b"\n",
         [b"line 1: number 1 of 10000 is not finite", b'"' + b"9" * 40 + b'..."']),
        # "%lf" converts these, but to a NaN or an infinity.
        ("nan", tokens_with(5, b"nan"), [b"line 5: number 5 of 10000 is not finite", b'"nan"']),
        ("infinity", tokens_with(COUNT, b"-Infinity"),
         [b"number 10000 of 10000 is not finite", b'"-Infinity"']),
        ("beyond the range of a double", tokens_with(42, b"1e999"),
         [b"line 42: number 42 of 10000 is not finite", b'"1e999"']),
        # Rejected whichever way the C library reads it (glibc stops at "(").
        ("nan(chars)", tokens_with(7, b"nan(1)"), [b"line 7: number 7 of 10000", b'"nan(1)"']),
    ]


class BadInput(unittest.TestCase):

    def check_rejected(self, w, pieces, prefix=()):
        result = run(OPTIONS.program, w.path, prefix=prefix)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        message = result.stderr
        self.assertTrue(message.startswith(b"data.dat: "), message)
        self.assertEqual(message.count(b"\n"), 1, message)
        self.assertTrue(message.endswith(b"\n"), message)
        for piece in pieces:
            self.assertIn(piece, message)

    def test_bad_inputs(self):
        for name, content, pieces in bad_inputs():
            with self.subTest(name), Workspace() as w:
                if content is not None:
                    w.data(content)
                self.check_rejected(w, pieces)

    def test_data_file_is_a_directory(self):
        with Workspace() as w:
            os.mkdir(os.path.join(w.path, "data.dat"))
            result = run(OPTIONS.program, w.path)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, b"")
            self.assertTrue(result.stderr.startswith(b"data.dat: cannot "), result.stderr)

    def test_unreadable_file(self):
        if AS_UNPRIVILEGED and (OPTIONS.emulator or not shutil.which("setpriv")):
            self.skipTest("needs an unprivileged user to run the program natively")
        with Workspace() as w:
            os.chmod(w.path, 0o755)
            if AS_UNPRIVILEGED and b"No such file" not in run(
                    OPTIONS.program, w.path, prefix=AS_UNPRIVILEGED).stderr:
                self.skipTest("the unprivileged user cannot run the program from here")
            w.data(shipped_data())
            os.chmod(os.path.join(w.path, "data.dat"), 0)
            self.check_rejected(w, [b"cannot open", b"Permission denied"], AS_UNPRIVILEGED)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_output_that_cannot_be_written(self):
        with Workspace() as w, open("/dev/full", "wb") as full:
            w.data(shipped_data())
            result = run(OPTIONS.program, w.path, stdout=full)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"standard output: cannot write", result.stderr)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--emulator", default="")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
