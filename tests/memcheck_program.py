#!/usr/bin/env python3
"""The program under valgrind's memcheck, in a directory that holds a
data.dat: valgrind must find no invalid access, no use of an undefined value
and no leak (its exit status and its error summary), and the run must be a
complete one whose result line carries the plain loop's likelihood, as the
kernel probe computes it from the same file.  The program under valgrind may
be built for other lanes than the probe (the AVX2 build where this one has
AVX-512), so the plain loop is the reference, not the probe's likelihood().

Usage: memcheck_program.py --valgrind VALGRIND --program EXE --probe EXE --directory DIR
"""

import argparse
import re
import subprocess
import sys

# valgrind's status where it found an error, apart from any of the program's.
MEMCHECK_ERROR_STATUS = 99
REPETITIONS = 1000
OUTPUT = re.compile(rb"(?:\d+\.\d{6}){%d}output,C, (-?\d+\.\d{6}), \d+\.\d{6}\r?\n"
                    % REPETITIONS)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--valgrind", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--directory", required=True)
    options = parser.parse_args()

    probe = subprocess.run([options.probe], cwd=options.directory, capture_output=True,
                           check=True)
    expected = dict(line.split() for line in probe.stdout.decode().splitlines())[
        "plain_likelihood"]

    run = subprocess.run([options.valgrind, "--error-exitcode=%d" % MEMCHECK_ERROR_STATUS,
                          "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
                          options.program],
                         cwd=options.directory, capture_output=True, timeout=600)
    report = run.stderr.decode(errors="replace")
    failures = []
    if run.returncode != 0:
        failures.append("exit status %d%s" % (run.returncode,
                        " (memcheck found errors)" if run.returncode == MEMCHECK_ERROR_STATUS
                        else ""))
    if not re.search(r"ERROR SUMMARY: 0 errors from 0 contexts", report):
        failures.append("valgrind's error summary is not clean")
    match = OUTPUT.fullmatch(run.stdout)
    if not match:
        failures.append("no complete output; it ends %r" % run.stdout[-120:])
    elif match.group(1).decode() != expected:
        failures.append("likelihood %s, the plain loop gives %s" % (match.group(1).decode(),
                                                                     expected))
    if failures:
        sys.stdout.write(report)
        print("memcheck run failed: " + "; ".join(failures))
        return 1
    print("clean under memcheck; likelihood %s as the plain loop's" % expected)
    return 0


if __name__ == "__main__":
    sys.exit(main())
