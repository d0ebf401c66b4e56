#!/usr/bin/env python3
"""The start-up check of the C library's log against a log that the dynamic
linker binds ahead of the C library's (LD_PRELOAD; under qemu-user, set in
the emulated process through QEMU_SET_ENV): the check must refuse it, and
likelihood() then give the plain loop's bits with that log.  Each program
runs in the source tree, which holds data.dat.

- log_check_probe with a log one ulp off (interposed_log.cpp): the check
  refuses it, and on a one-step series and the shipped data likelihood() has
  the plain loop's bits, which on the one-step series differ from those with
  the C library's log (the interposed log is the one called);
- garch-bench with a truncated log: its result line carries the plain
  loop's likelihood with that log (the probe's, printed as garch-bench
  prints it), not the one with the C library's.

Usage: interposed_log_test.py --program EXE --probe EXE --one-ulp-off-log MODULE
                              --truncated-log MODULE --directory DIR
                              [--emulator "CMD ARGS"] [unittest options]
"""

import argparse
import os
import re
import shlex
import struct
import subprocess
import sys
import unittest

OPTIONS = None
RESULT = re.compile(rb"output,C, (-?\d+\.\d{6}), \d+\.\d{6}\r?\n\Z")


def run(program, module=None):
    """The program's standard output, with module (if any) loaded first."""
    emulator = shlex.split(OPTIONS.emulator)
    environment = dict(os.environ)
    if module:
        if emulator:  # qemu-user: the variable goes to the emulated process only
            environment["QEMU_SET_ENV"] = "LD_PRELOAD=" + module
        else:
            environment["LD_PRELOAD"] = module
        # AddressSanitizer's runtime otherwise insists on coming first.
        environment["ASAN_OPTIONS"] = ":".join(
            filter(None, [environment.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    done = subprocess.run(emulator + [program], cwd=OPTIONS.directory, env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if done.returncode != 0 or done.stderr:
        raise RuntimeError("%s failed: %r" % (program, done))
    return done.stdout


def probe(module=None):
    """{name: fields} of the probe's lines, doubles from their bits."""
    lines = {}
    for line in run(OPTIONS.probe, module).decode().splitlines():
        name, *fields = line.split()
        lines[name] = [struct.unpack("<d", bytes.fromhex(f)[::-1])[0] if len(f) == 16
                       else int(f) for f in fields]
    return lines


def bits(x):
    return struct.pack("<d", x).hex()


class InterposedLog(unittest.TestCase):

    def test_the_c_librarys_log_is_accepted_where_the_kernel_is_built(self):
        lines = probe()
        self.assertEqual(lines["accepted"], lines["kernel"])
        for series in ("one_step", "shipped"):
            value, plain = lines[series]
            self.assertEqual(bits(value), bits(plain), series)

    def test_a_log_one_ulp_off_gives_the_plain_loop_with_it(self):
        own, interposed = probe(), probe(OPTIONS.one_ulp_off_log)
        self.assertEqual(interposed["accepted"], [0])
        for series in ("one_step", "shipped"):
            value, plain = interposed[series]
            self.assertEqual(bits(value), bits(plain), series)
        self.assertNotEqual(bits(interposed["one_step"][1]), bits(own["one_step"][1]))

    def test_garch_bench_prints_the_plain_loop_with_a_truncated_log(self):
        plain = probe(OPTIONS.truncated_log)["shipped"][1]
        printed = RESULT.search(run(OPTIONS.program, OPTIONS.truncated_log))
        own = RESULT.search(run(OPTIONS.program))
        self.assertTrue(printed and own)
        self.assertEqual(printed.group(1).decode(), "%f" % plain)
        self.assertNotEqual(printed.group(1), own.group(1))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--one-ulp-off-log", required=True)
    parser.add_argument("--truncated-log", required=True)
    parser.add_argument("--directory", required=True)
    parser.add_argument("--emulator", default="")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
