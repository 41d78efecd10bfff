"""What the module's tests share: rsd, whose texts and files the module must
equal, the source tree's example phrase, and a folder of the test's own.

Run by CTest (tests/CMakeLists.txt), which gives RSD_PROGRAM, RSD_SOURCE_DIR
and a PYTHONPATH where the built module is.
"""

import os
import subprocess

import pytest

import rangeserialism as rs  # noqa: F401  (fails early where the module is not on the path)


@pytest.fixture(scope="session")
def rsd():
    """Runs rsd with the arguments given; its CompletedProcess (bytes)."""
    program = os.environ["RSD_PROGRAM"]

    def run(*args, input=None, check=True):
        done = subprocess.run([program, *map(str, args)], input=input, capture_output=True)
        if check and done.returncode != 0:
            raise AssertionError(f"rsd {' '.join(map(str, args))}: exit {done.returncode}: {done.stderr.decode()}")
        return done

    return run


@pytest.fixture(scope="session")
def source():
    return os.environ["RSD_SOURCE_DIR"]


@pytest.fixture
def demo(source):
    """The window's starting phrase: 51 notes rising, each longer and louder."""
    return os.path.join(source, "examples", "demo.tnd")


@pytest.fixture
def work(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path
