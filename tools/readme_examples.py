#!/usr/bin/env python3
"""Runs the examples of README.md, so that what it shows is what the tools
print.  An example is an indented block whose first line starts with "$ ":
the rest of that line is a command, run by sh in the README's directory
(where data.dat is) with DIR, the built tools' directory, first on the
PATH; the block's other lines are its standard output, but for the empty
lines that end it.  The times a tool
prints (TIMES below) differ from run to run, so in a line each is compared
as "a number" only.

Usage: readme_examples.py --tools DIR [--check] [README]
  --check  status 1 and a line naming each example whose output is not
           the tool's, and its first line that differs; README is unchanged
  without: writes each example's output into README, keeping a line as it
           is where it differs from the tool's in its times alone
"""
import os
import re
import subprocess
import sys

from command_line import ArgumentParser, OutputFile, fail, failure_text

PROGRAM = "readme_examples.py"
# garch-bench's best time in milliseconds, and garch-roll's seconds fitting,
# each with what stands in for it.
TIMES = [(re.compile(r"^(output,C, [^,]+, )[0-9.]+$"), r"\1<time>"),
         (re.compile(r"\b[0-9]+(?:\.[0-9]+)? s fitting"), "<time> s fitting")]
INDENT = "    "
MAX_CHARACTERS = 1 << 20


def without_times(line):
    for pattern, stand_in in TIMES:
        line = pattern.sub(stand_in, line)
    return line


def examples(lines):
    """(index of the command line, command, index past the block, output
    lines) of each example, in order."""
    found = []
    i = 0
    while i < len(lines):
        if lines[i].startswith(INDENT + "$ ") and (i == 0 or not lines[i - 1].strip()):
            end = i + 1
            while end < len(lines) and lines[end].startswith(INDENT):
                end += 1
            found.append((i, lines[i][len(INDENT) + 2:], end,
                          [line[len(INDENT):] for line in lines[i + 1:end]]))
            i = end
        else:
            i += 1
    return found


def run(command, directory, tools):
    environment = dict(os.environ, PATH=os.path.abspath(tools) + os.pathsep + os.environ["PATH"])
    try:
        done = subprocess.run(["sh", "-c", command], cwd=directory, env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    except subprocess.TimeoutExpired:
        return [], "did not end within 600 s"
    # A block in the README cannot end with an empty line, as a tool's
    # report may.
    return (done.stdout.decode("utf-8", "replace").rstrip("\n").split("\n"),
            done.stderr.decode("utf-8", "replace").strip())


def merged(shown, printed):
    """The tool's lines, each kept as the README shows it where the two
    differ in their times alone."""
    return [shown[k] if k < len(shown) and without_times(shown[k]) == without_times(line)
            else line for k, line in enumerate(printed)]


def difference(start, command, shown, printed, errors):
    """Where an example's output first differs from the README's, in a line."""
    k = next(k for k, (old, new) in enumerate(zip(shown + [None], printed + [None]))
             if old is None or new is None or without_times(old) != without_times(new))
    return "line %d: `%s` prints %s where the README has %s%s" % (
        start + 1, command, '"%s"' % printed[k].strip() if k < len(printed) else "no more lines",
        '"%s"' % shown[k].strip() if k < len(shown) else "no more lines",
        " (standard error: %s)" % errors.replace("\n", " / ") if errors else "")


def main():
    parser = ArgumentParser(
        prog=PROGRAM, usage="%(prog)s --tools DIR [--check] [README] | --help",
        description="Runs README.md's examples and compares their output with the README's, "
                    "or writes it there.",
        epilog="Exit status: 0 every example's output is the README's (or written); 1 one "
               "that differs, a README that cannot be read or written, or none found; "
               "2 bad arguments.")
    parser.add_argument("readme", nargs="?", metavar="README",
                        default=os.path.join(os.path.dirname(os.path.dirname(
                            os.path.abspath(__file__))), "README.md"),
                        help="the file of examples (default: the project's README.md)")
    parser.add_argument("--tools", required=True, metavar="DIR",
                        help="the directory of garch-bench, garch-fit and garch-roll")
    parser.add_argument("--check", action="store_true",
                        help="compare only; fail where an example's output differs")
    options = parser.parse_args()
    try:
        with open(options.readme, encoding="utf-8") as f:
            text = f.read(MAX_CHARACTERS + 1)
    except OSError as error:
        fail(PROGRAM, "cannot read " + failure_text(error))
    except UnicodeDecodeError as error:
        fail(PROGRAM, "%s is not UTF-8: %s" % (options.readme, error.reason))
    if len(text) > MAX_CHARACTERS:
        # Such as /dev/zero: no README is that long.
        fail(PROGRAM, "%s is longer than %d characters" % (options.readme, MAX_CHARACTERS))
    lines = text.split("\n")
    found = examples(lines)
    if not found:
        fail(PROGRAM, "%s holds no example (an indented block starting with \"$ \")"
             % options.readme)
    # Opened before the examples run, so that a README that cannot be
    # written fails at once.
    output = None if options.check else OutputFile(PROGRAM, options.readme, encoding="utf-8")
    directory = os.path.dirname(os.path.abspath(options.readme))
    differing = []
    for start, command, end, shown in reversed(found):
        printed, errors = run(command, directory, options.tools)
        if [without_times(line) for line in printed] != [without_times(line) for line in shown]:
            differing.append((start, command, shown, printed, errors))
            lines[start + 1:end] = [INDENT + line for line in merged(shown, printed)]
    if options.check:
        if differing:
            fail(PROGRAM, "%s: %s (readme_examples.py --tools DIR writes them)" % (
                options.readme, "; ".join(difference(*example) for example in reversed(differing))))
        print("%d examples, each printing what %s shows" % (len(found), options.readme))
        return
    with output as out:
        out.write("\n".join(lines))
    print("%d examples, %d written" % (len(found), len(differing)))


if __name__ == "__main__":
    main()
