"""The command line of the project's Python tools: argparse, except that an
argument it refuses gives one line on standard error and status 2 (not
argparse's usage block), and a runtime failure one line and status 1, a
failed write to standard output (--help's included) among them; and the
file a tool writes, which a failure leaves as it was."""

import argparse
import errno
import locale
import os
import stat
import sys
import tempfile


class StandardOutput:
    """sys.stdout for a tool: each write made at once, straight to file
    descriptor 1, so that none is left in a buffer to fail at exit (where
    Python would print a traceback); the first that fails ends the tool
    with one line, "standard output: cannot write: REASON" (as the C++
    tools word it), and status 1.  Standard output closed at start (Python
    then has no sys.stdout) fails the first write with EBADF, without
    writing to whatever file has since taken descriptor 1."""

    def __init__(self, stream):
        self.closed_at_start = stream is None
        self.encoding = (stream and stream.encoding) or locale.getpreferredencoding(False)
        self.errors = (stream and stream.errors) or "strict"

    def write(self, text):
        data = text.encode(self.encoding, self.errors)
        try:
            if self.closed_at_start:
                raise OSError(errno.EBADF, os.strerror(errno.EBADF))
            while data:
                data = data[os.write(1, data):]
        except OSError as error:
            sys.stderr.write("standard output: cannot write: %s\n" % error.strerror)
            sys.exit(1)
        return len(text)

    def flush(self):
        pass

    def isatty(self):
        return not self.closed_at_start and os.isatty(1)


class ArgumentParser(argparse.ArgumentParser):
    """Options only as spelled in full; a bad command line gives one line.
    Making one puts StandardOutput in place of sys.stdout."""

    def __init__(self, **kwargs):
        if not isinstance(sys.stdout, StandardOutput):
            sys.stdout = StandardOutput(sys.stdout)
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


def new_file_mode():
    """The permissions open() would give a new file under the current umask."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


class OutputFile:
    """The file `path`, opened for writing when this is made (so that a path
    that cannot be written fails before any work), for a with block that
    only writes to it:

        with OutputFile("tool.py", path) as out:
            out.write(text)

    A regular file, or a new one, is written as a temporary file beside it
    (beside a symbolic link's target), synced and renamed over it when the
    block ends, so a failure leaves the old file whole and no part of the
    new one.  What is not a regular file (a device such as /dev/full, a
    pipe), and a file in a directory that takes no new file, is written in
    place: there is nothing to rename over, or no room for the temporary.
    A failure to open, write or rename ends the tool with one line,
    "PROGRAM: cannot write PATH: REASON", and status 1, the temporary file
    removed; any other exception in the block removes it too and goes on."""

    def __init__(self, program, path, mode="w", **open_options):
        self.program, self.path = program, path
        self.temporary = None
        try:
            self.file = self._open(mode, open_options)
        except OSError as error:
            self._fail(error)

    def _open(self, mode, open_options):
        target = os.path.realpath(self.path)
        try:
            existing = os.stat(target)
        except FileNotFoundError:
            existing = None
        if existing is None or stat.S_ISREG(existing.st_mode):
            try:
                descriptor, self.temporary = tempfile.mkstemp(
                    dir=os.path.dirname(target), prefix="." + os.path.basename(target) + ".partial.")
            except OSError:
                pass  # the directory takes no new file: written in place
            else:
                self.target = target
                os.fchmod(descriptor, stat.S_IMODE(existing.st_mode) if existing
                          else new_file_mode())
                return os.fdopen(descriptor, mode, **open_options)
        return open(self.path, mode, **open_options)

    def __enter__(self):
        return self.file

    def __exit__(self, kind, error, traceback):
        if kind is None:
            try:
                self.file.flush()
                if self.temporary:
                    os.fsync(self.file.fileno())
                self.file.close()
                if self.temporary:
                    os.replace(self.temporary, self.target)
                    self.temporary = None
            except OSError as failure:
                self._fail(failure)
            return False
        if issubclass(kind, OSError):
            self._fail(error)
        self._discard()
        return False

    def _discard(self):
        """Closes the file, whatever its buffer held, and removes the temporary."""
        try:
            self.file.close()
        except (AttributeError, OSError):
            pass
        if self.temporary:
            os.unlink(self.temporary)
            self.temporary = None

    def _fail(self, error):
        self._discard()
        fail(self.program, "cannot write %s: %s" % (self.path, error.strerror or error))


def generator_main(program, description, argv, text, default_output, **open_options):
    """The command line of a generator of a committed file: `[OUTPUT] |
    --check FILE | --help`.  Writes text() to OUTPUT (default_output when
    none is given) through OutputFile, or, with --check, ends with status 1
    unless FILE holds exactly text().  open_options are open()'s, for both."""
    parser = ArgumentParser(
        prog=program, usage="%(prog)s [OUTPUT] | --check FILE | --help",
        description=description,
        epilog="Exit status: 0 done (or FILE matches); 1 a file that cannot be read or written, "
               "or FILE differs; 2 bad arguments.")
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument("output", nargs="?", metavar="OUTPUT", help="the file to write")
    choice.add_argument("--check", metavar="FILE", help="compare FILE with what it writes instead")
    options = parser.parse_args(argv)
    if options.check is not None:
        try:
            with open(options.check, **open_options) as f:
                same = f.read() == text()
        except OSError as error:
            fail(program, "cannot read " + failure_text(error))
        if not same:
            fail(program, "%s is not what it writes" % options.check)
        return
    with OutputFile(program, options.output or default_output, **open_options) as out:
        out.write(text())
