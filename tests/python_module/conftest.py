"""The module garch11's tests against the tools it must agree with, bit for
bit.  Run through CTest (tests/CMakeLists.txt), which names the module's
directory, the tools and the shipped files:

    python3 -m pytest tests/python_module --module-dir DIR --garch-fit EXE
                      --garch-roll EXE --data data.dat --readme README.md
"""

import json
import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest


def pytest_addoption(parser):
    parser.addoption("--module-dir", required=True, help="the directory holding garch11")
    parser.addoption("--garch-fit", required=True)
    parser.addoption("--garch-roll", required=True)
    parser.addoption("--data", required=True, help="the shipped data.dat")
    parser.addoption("--readme", required=True)


def pytest_configure(config):
    sys.path.insert(0, os.path.abspath(config.getoption("--module-dir")))


@pytest.fixture(scope="session")
def options(request):
    return request.config.option


@pytest.fixture(scope="session")
def shipped(options):
    """The shipped series, read as garch-fit reads it (its six-decimal
    numbers convert exactly alike through any correct reader)."""
    with open(options.data) as f:
        return np.array([float(token) for token in f.read().split()])


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def assert_same_doubles(module_value, tool_value, where=""):
    """The module's value (floats, arrays, dicts, lists) equals the tool's
    JSON value double for double; the JSON's null is a NaN (or a missing
    value: None)."""
    if isinstance(tool_value, dict):
        assert isinstance(module_value, dict) and set(module_value) == set(tool_value), where
        for key in tool_value:
            assert_same_doubles(module_value[key], tool_value[key], f"{where}.{key}")
    elif isinstance(tool_value, list) or isinstance(module_value, np.ndarray):
        module_list = np.asarray(module_value).tolist()
        assert len(module_list) == len(tool_value), where
        for i, (m, t) in enumerate(zip(module_list, tool_value)):
            assert_same_doubles(m, t, f"{where}[{i}]")
    elif tool_value is None:
        assert module_value is None or math.isnan(module_value), f"{where}: {module_value!r}"
    elif isinstance(tool_value, bool) or isinstance(tool_value, str):
        assert module_value == tool_value, f"{where}: {module_value!r} != {tool_value!r}"
    else:
        assert bits(float(module_value)) == bits(float(tool_value)), \
            f"{where}: {float(module_value).hex()} != {float(tool_value).hex()}"


def write_series(path, values):
    """One number a line, each the shortest decimal that reads back to its
    double."""
    with open(path, "w") as f:
        f.write("".join(repr(float(v)) + "\n" for v in values))


def write_panel(path, columns):
    with open(path, "w") as f:
        for row in zip(*columns):
            f.write(" ".join(repr(float(v)) for v in row) + "\n")


def run_tool(program, args, cwd):
    done = subprocess.run([program] + list(args), cwd=cwd, capture_output=True, text=True,
                          timeout=600)
    return done.returncode, done.stdout, done.stderr


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


def simulated_panel(seed, dates, count):
    """`count` GARCH(1,1) paths of `dates` values, each its own parameters,
    as the columns of a dates-by-series array."""
    rng = np.random.default_rng(seed)
    panel = np.empty((dates, count))
    for j in range(count):
        omega, alpha = rng.uniform(0.01, 0.1), rng.uniform(0.03, 0.15)
        beta = rng.uniform(0.6, 0.97 - alpha)
        h = omega / (1 - alpha - beta)
        for t in range(dates):
            panel[t, j] = rng.standard_normal() * math.sqrt(h)
            h = omega + alpha * panel[t, j] ** 2 + beta * h
    return np.round(panel, 6)
