#!/usr/bin/env python3
"""The project's tools refuse bad arguments: each bad command line below must
end with status 2, one line on standard error, nothing on standard output
and no file written; --help prints the usage on standard output with
status 0.

Usage: tool_arguments_test.py [--likelihood-ratios EXE] [unittest options]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OPTIONS = None


def tools():
    """(name, command prefix, bad argument lists) of every tool to check."""
    listed = [
        ("make_data.py", [sys.executable, os.path.join(ROOT, "tools", "make_data.py")],
         [["--hepl"], ["-o", "x"], ["--check"], ["--check", "a", "b"], ["a", "b"]]),
        ("fuzz-reader.sh", ["bash", os.path.join(ROOT, "tools", "fuzz-reader.sh")],
         [["abc"], ["0"], ["-5"], ["1.5"], ["100000"], ["60", "1"]]),
    ]
    if OPTIONS.likelihood_ratios:
        listed.append(("likelihood-ratios", [OPTIONS.likelihood_ratios],
                       [["abc"], ["0"], ["-5"], ["1.5"], ["1e9"], ["100", "abc"],
                        ["100", "0.999"], ["100", "-0.1"], ["100", "nan"], ["100", "0.5", "7"],
                        ["--json"], ["--jsn", "x"]]))
    return listed


def run_in_empty_directory(command):
    """The command's result, and the files it left in an empty directory."""
    with tempfile.TemporaryDirectory() as directory:
        result = subprocess.run(command, cwd=directory, capture_output=True, timeout=60)
        return result, os.listdir(directory)


class ToolArguments(unittest.TestCase):

    def test_bad_arguments(self):
        for name, prefix, bad in tools():
            for args in bad:
                with self.subTest(tool=name, args=args):
                    result, left = run_in_empty_directory(prefix + args)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertEqual(left, [])

    def test_help(self):
        for name, prefix, _ in tools():
            with self.subTest(tool=name):
                result, left = run_in_empty_directory(prefix + ["--help"])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(b"usage: "), result.stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(left, [])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--likelihood-ratios")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
