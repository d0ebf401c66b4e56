"""The README's example session, run as written where data.dat is: every
output line as shown."""

import doctest
import os
import re

import garch11


def readme_session(path):
    """The indented lines of the Python section's session, from the first
    '>>>' to the block's end."""
    with open(path) as f:
        text = f.read()
    section = text.split("## Python: the module `garch11`", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"((?:    >>> .*\n)(?:    .+\n)*)", section).group(1)
    return "".join(line[4:] + "\n" for line in block.splitlines())


def test_readme_session(options, monkeypatch):
    session = readme_session(options.readme)
    assert session.count(">>> ") >= 8
    monkeypatch.chdir(os.path.dirname(os.path.abspath(options.data)))
    test = doctest.DocTestParser().get_doctest(session, {}, "README.md", options.readme, 0)
    output = []
    runner = doctest.DocTestRunner(optionflags=0)
    runner.run(test, out=output.append)
    assert runner.failures == 0, "".join(output)
