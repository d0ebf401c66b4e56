"""The command line of the project's Python tools: argparse, except that an
argument it refuses gives one line on standard error and status 2 (not
argparse's usage block), and a runtime failure one line and status 1."""

import argparse
import sys


class ArgumentParser(argparse.ArgumentParser):
    """Options only as spelled in full; a bad command line gives one line."""

    def __init__(self, **kwargs):
        super().__init__(allow_abbrev=False, **kwargs)

    def error(self, message):
        sys.stderr.write("%s: %s (see --help)\n" % (self.prog, message))
        sys.exit(2)


def fail(program, message):
    """Ends the tool on a failure that is not its arguments' fault."""
    sys.stderr.write("%s: %s\n" % (program, message))
    sys.exit(1)


def failure_text(error):
    """An OSError as one line: what it could not do, to which file."""
    return "%s: %s" % (error.filename, error.strerror) if error.filename else str(error)
