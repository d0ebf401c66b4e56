#!/usr/bin/env python3
"""End-to-end tests of garch-bench: each runs the program in a fresh
temporary directory holding the data.dat under test and checks its standard
output, standard error and exit status.

Usage: program_test.py --program EXE --probe EXE --data DATA_FILE
                       --line-break {lf,crlf} --clock-rate TICKS_PER_SECOND
                       [--scripted-clock-program EXE]
                       [--emulator "CMD ARGS"] [unittest options]
The probe (kernel_probe) gives the likelihood the result line must carry and
the platform's clock rate and line break, which must be the ones the build
system expects of the platform (--line-break, --clock-rate), and the range of
clock_t.  The scripted-clock program (suite ScriptedClock) is the program's
own object code linked with a clock() that returns the readings of the file
clock.txt and writes "<clock>" to standard output at each reading, and with a
likelihood() that writes "<likelihood>" at each call.
"""

import argparse
import errno
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

try:
    import resource
except ImportError:  # not on Windows
    resource = None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference"))
import kernel_cases  # noqa: E402  (the exact reference of the kernels)

OPTIONS = None
COUNT = 10000
REPETITIONS = 1000
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def run(executable, directory, args=(), prefix=(), stdout=subprocess.PIPE, timeout=300):
    command = list(prefix) + shlex.split(OPTIONS.emulator) + [executable] + list(args)
    return subprocess.run(command, cwd=directory, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=timeout)


def windows_program():
    """Whether the program is a Windows build, whose C library writes a line
    break as CR LF."""
    return OPTIONS.line_break == b"\r\n"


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


class EndlessFifo:
    """data.dat as a named pipe that a thread fills with `head`, then with
    `byte` over and over, until the program closes it.  Should the program
    read on without end, the thread stops after CAP bytes, so that the test
    fails instead of hanging."""

    CAP = 64 * 2**20

    def __init__(self, workspace, head, byte):
        self.path = os.path.join(workspace.path, "data.dat")
        self.head, self.block = head, byte * 2**16
        self.written = 0
        os.mkfifo(self.path)
        self.thread = threading.Thread(target=self._write, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        # A program that never opened data.dat leaves the thread waiting to
        # open it: a reader that comes and goes releases it into a broken pipe.
        os.close(os.open(self.path, os.O_RDONLY | os.O_NONBLOCK))
        self.thread.join()

    def _write(self):
        try:
            with open(self.path, "wb", buffering=0) as fifo:
                pending = self.head
                while self.written < self.CAP:
                    pending = pending or self.block[:self.CAP - self.written]
                    sent = fifo.write(pending)
                    self.written += sent
                    pending = pending[sent:]
        except BrokenPipeError:
            pass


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
    """The likelihood field, clock rate and line break the program should show,
    and the largest reading clock_t holds."""
    if content not in _probe_cache:
        with Workspace() as w:
            w.data(content)
            result = run(OPTIONS.probe, w.path)
        if result.returncode != 0:
            raise RuntimeError("kernel probe failed: %r" % result)
        lines = result.stdout.splitlines(keepends=True)
        fields = dict(line.split() for line in result.stdout.decode().splitlines())
        _probe_cache[content] = (fields["likelihood"], float(fields["clocks_per_second"]),
                                 lines[0][len(lines[0].rstrip(b"\r\n")):],
                                 int(fields["clock_t_max"]))
    return _probe_cache[content]


TICK = rb"\d+\.\d{6}"
OUTPUT = re.compile(rb"((?:" + TICK + rb"){%d})output,C, (-?\d+\.\d{6}), (\d+\.\d{6})(\r?\n)"
                    % REPETITIONS)


class ValidInput(unittest.TestCase):

    def check_run(self, content, args=(), likelihood_from=None):
        """Runs the program on `content` and checks the whole of its output;
        the likelihood must be the one of `likelihood_from` (default: the same
        content) as the probe computes it."""
        with Workspace() as w:
            w.data(content)
            result = run(OPTIONS.program, w.path, args)
        return self.check_output(result, likelihood_from or content)

    def check_output(self, result, likelihood_from):
        """Checks the whole output of a run, whose likelihood must be the one
        of `likelihood_from` as the probe computes it."""
        expected_likelihood, clocks_per_second, line_break, _ = probe(likelihood_from)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        match = OUTPUT.fullmatch(result.stdout)
        self.assertIsNotNone(match, result.stdout[-200:])
        ticks_text, likelihood, best, end = match.groups()
        self.assertEqual(end, line_break)
        self.assertEqual(line_break, OPTIONS.line_break)
        self.assertEqual(clocks_per_second, OPTIONS.clock_rate)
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

    @unittest.skipUnless(hasattr(os, "mkfifo"), "needs named pipes")
    def test_reading_stops_after_the_10000th_number_whatever_follows(self):
        numbers = numbers_text(shipped_numbers()[:COUNT])
        with Workspace() as w, EndlessFifo(w, numbers, b"9") as fifo:
            result = run(OPTIONS.program, w.path, timeout=60)
        # Beyond its numbers the thread wrote no more than the pipe and the
        # program's stream buffer hold, some tens of KiB.
        self.assertLess(fifo.written, len(numbers) + 2**20, "the program read on")
        self.check_output(result, numbers)

    def test_arguments_change_nothing(self):
        self.check_run(shipped_data(), args=["--help", "other.dat", "-1"])

    def test_likelihood_field_agrees_with_this_hosts_log(self):
        # The same sum computed here from the exact reference's conditional
        # variances with the log of the machine running the test (for a cross
        # build: another C library's log).  Logs that differ in the last bit
        # of some terms move the sum of 9999 terms by about 1e-12, far below
        # the field's six decimals, so the field must agree.
        shipped = [float(t) for t in shipped_numbers()[:COUNT]]
        squared = [y * y for y in shipped]
        parameters = kernel_cases.DRIVER + (kernel_cases.vvar(shipped),)
        s = 0.0
        for t, h in enumerate(kernel_cases.variances(*parameters, squared, COUNT), start=1):
            s = s + (squared[t] / h + math.log(h))
        self.assertEqual(self.check_run(shipped_data()).decode(), "%f" % s)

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
        # A typo in an exponent: the C library's "%lf" would read 1.5.
        ("half-written exponent", tokens_with(9, b"1.5e+"),
         [b"line 9: number 9 of 10000 is not a number", b'"1.5e+"']),
        ("binary bytes", fixture("binary.dat"),
         [b"line 2: number 3 of 10000 is not a number", b'"3\\x00\\x01\\xFE\\xFF\\x80"',
          b"(at byte 8)"]),
        # Built here rather than committed: the longest token read, a megabyte
        # of digits far beyond the range of a double, shown cut to 40 bytes;
        # then a byte more than the reader takes, in a token and in white space.
        ("a megabyte token of digits", b"9" * 2**20 + b"\n",
         [b"line 1: number 1 of 10000 is not finite", b'"' + b"9" * 40 + b'..."']),
        ("a token a byte longer", b"9" * (2**20 + 1) + b"\n",
         [b"line 1: number 1 of 10000 is longer than 1048576 bytes: \"" + b"9" * 40 + b'..."',
          b"(at byte 0)"]),
        ("white space a byte longer", b"1\n2\n3\n4" + b" " * 2**20 + b"\n5\n",
         [b"line 4: more than 1048576 bytes of white space before number 5 of 10000 "
          b"(at byte 7)"]),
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

    def check_rejected(self, w, pieces, prefix=(), timeout=300):
        result = run(OPTIONS.program, w.path, prefix=prefix, timeout=timeout)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        message = result.stderr
        self.assertTrue(message.startswith(b"data.dat: "), message)
        self.assertEqual(message.count(b"\n"), 1, message)
        self.assertTrue(message.endswith(OPTIONS.line_break), message)
        for piece in pieces:
            self.assertIn(piece, message)
        return message

    def test_bad_inputs(self):
        for name, content, pieces in bad_inputs():
            with self.subTest(name), Workspace() as w:
                if content is not None:
                    w.data(content)
                self.check_rejected(w, pieces)

    def test_data_file_is_a_directory(self):
        with Workspace() as w:
            os.mkdir(os.path.join(w.path, "data.dat"))
            if not windows_program():
                # It opens as a stream; reading it fails.
                self.check_rejected(w, [b"data.dat: cannot read: "
                                        + os.strerror(errno.EISDIR).encode() + OPTIONS.line_break])
                return
            # Windows's C library may refuse it at the open or at the read,
            # but it must say why.
            message = self.check_rejected(w, [b"data.dat: cannot "])
            for no_error in (b"Success", b"No error"):
                self.assertNotIn(no_error, message)

    # The reader stops one byte beyond the longest token it takes, whatever
    # the source; a reader without that bound would fill memory at hundreds
    # of MB a second until the timeout.
    @unittest.skipUnless(os.path.exists("/dev/zero"), "needs /dev/zero")
    def test_endless_zero_bytes(self):
        with Workspace() as w:
            os.symlink("/dev/zero", os.path.join(w.path, "data.dat"))
            self.check_rejected(w, [b"data.dat: line 1: number 1 of 10000 is longer than 1048576 "
                                    b'bytes: "' + b"\\x00" * 40 + b'..." (at byte 0)'],
                                timeout=20)
        # The largest peak of this suite's runs so far.  Each counts the pages
        # of this process that the child started with (some 25 MB), and an
        # emulator's memory would count in too; the program alone peaks at
        # 5 MB (11 MB under AddressSanitizer).
        if resource and not OPTIONS.emulator:
            peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            self.assertLess(peak_kib, 64 * 1024)

    @unittest.skipUnless(hasattr(os, "mkfifo"), "needs named pipes")
    def test_endless_digits_through_a_pipe(self):
        with Workspace() as w, EndlessFifo(w, b"", b"7") as fifo:
            self.check_rejected(w, [b"data.dat: line 1: number 1 of 10000 is longer than 1048576 "
                                    b'bytes: "' + b"7" * 40 + b'..." (at byte 0)'],
                                timeout=60)
        # The bytes the reader took, and what the pipe and its buffer hold.
        self.assertLess(fifo.written, 2 * 2**20, "the program read on")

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


def clock_scripts(ticks_per_second, clock_max):
    """(name, the tick count each of the 1000 repetitions takes) for a clock
    of that rate whose clock_t holds at most clock_max."""
    second = int(ticks_per_second)
    varying = [50000 + (r * 7919) % 10007 for r in range(REPETITIONS)]
    varying[613] = 1234  # the one minimum: not the first, the last or the mean
    at_limit = [1000 * second + r % 2 for r in range(REPETITIONS)]
    at_limit[400] = 1000 * second - second // 1000
    return [
        ("equal readings", [0] * REPETITIONS),
        # The best time must stay the starting 1000 s (printed 1000000.000000).
        ("every repetition 1000 s or more", [(1000 + r % 5) * second for r in range(REPETITIONS)]),
        ("varying durations", varying),
        ("one repetition of 999.999 s among 1000 s and 1000 s + 1 tick", at_limit),
        # Odd counts above 2**24 that a float cannot hold, and the widest
        # duration clock_t holds up to 2**33 + 1.
        ("tick counts beyond a float and 32 bits",
         [2**24 + 1 + 2 * r for r in range(REPETITIONS - 1)] + [min(2**33 + 1, clock_max)]),
    ]


class ScriptedClock(unittest.TestCase):
    """The timing loop under a clock that the test scripts."""

    @staticmethod
    def script(w, ticks):
        """Writes into workspace `w` the shipped data and a clock script with
        repetition r taking ticks[r] clock ticks; returns the output the
        program must print: each repetition's two readings with only the
        likelihood call between them, then its tick count, before the next
        repetition's first reading; then the result line with the smallest
        time, never above the 1000 s the search starts from."""
        likelihood, ticks_per_second, line_break, clock_max = probe(shipped_data())
        # The program only subtracts the two readings of one repetition.  Each
        # pair ends at the top of clock_t's range, where a 64-bit difference
        # taken in double instead of clock_t would round.
        w.data(shipped_data())
        with open(os.path.join(w.path, "clock.txt"), "w") as f:
            f.write("".join("%d %d\n" % (clock_max - t, clock_max) for t in ticks))
        best_seconds = min([1000.0] + [float(t) * (1.0 / ticks_per_second) for t in ticks])
        return (b"".join(b"<clock><likelihood><clock>%f" % float(t) for t in ticks)
                + b"output,C, %s, %f" % (likelihood.encode(), 1000.0 * best_seconds)
                + line_break)

    def check_run(self, ticks):
        """Runs the scripted-clock program and checks its whole output."""
        with Workspace() as w:
            expected = self.script(w, ticks)
            result = run(OPTIONS.scripted_clock_program, w.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        if result.stdout != expected:
            at = next((i for i, (a, b) in enumerate(zip(result.stdout, expected)) if a != b),
                      min(len(result.stdout), len(expected)))
            self.fail("output differs from byte %d: printed ...%r..., expected ...%r..."
                      % (at, result.stdout[max(at - 60, 0):at + 60],
                         expected[max(at - 60, 0):at + 60]))

    @unittest.skipUnless(hasattr(os, "fork"), "needs POSIX resource limits")
    def test_output_cut_short_at_its_last_byte(self):
        # A file-size limit one byte short of the whole output: every write
        # succeeds but the one that carries the result line's end, which the
        # final flush makes (the output exceeds stdio's buffer, so earlier
        # writes go out in full).  The program must not report success, and
        # must say so itself: it starts as from a user's shell, with SIGXFSZ
        # at its default action (Python ignores it in itself), which would
        # kill it without a word.  A Windows program has no such signal to
        # set aside, so Wine, which runs it, is started with it ignored.
        import resource
        import signal

        def limit_file_size(size, action):
            def apply():
                signal.signal(signal.SIGXFSZ, action)
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            return apply

        def run_limited(command, directory, size, action=signal.SIG_DFL):
            output_path = os.path.join(directory, "output")
            with open(output_path, "wb") as output:
                result = subprocess.run(command, cwd=directory, stdout=output,
                                        stderr=subprocess.PIPE, timeout=300,
                                        preexec_fn=limit_file_size(size, action))
            with open(output_path, "rb") as output:
                return result, output.read()

        with Workspace() as w:
            expected = self.script(w, [0] * REPETITIONS)
            # The set-up is a shell's: a plain writer past the limit dies by
            # the signal.
            control, _ = run_limited(["head", "-c", "2", "/dev/zero"], w.path, 1)
            self.assertEqual(control.returncode, -signal.SIGXFSZ)
            command = shlex.split(OPTIONS.emulator) + [OPTIONS.scripted_clock_program]
            result, written = run_limited(
                command, w.path, len(expected) - 1,
                signal.SIG_IGN if windows_program() else signal.SIG_DFL)
        self.assertEqual(written, expected[:-1])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"standard output: cannot write: "),
                        result.stderr)

    def test_clock_scripts(self):
        self.assertIsNotNone(OPTIONS.scripted_clock_program, "needs --scripted-clock-program")
        _, ticks_per_second, _, clock_max = probe(shipped_data())
        for name, ticks in clock_scripts(ticks_per_second, clock_max):
            with self.subTest(name):
                self.check_run(ticks)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--line-break", required=True, choices=["lf", "crlf"])
    parser.add_argument("--clock-rate", required=True, type=float)
    parser.add_argument("--scripted-clock-program")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.line_break = {"lf": b"\n", "crlf": b"\r\n"}[OPTIONS.line_break]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
