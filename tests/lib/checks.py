"""What the Python tests share: named cases that go on past a failure, one
work folder each, programs run with their errors shown, and one summary
line with an exit status CTest reads.

A test puts this folder on sys.path (see the top of each test) and calls
finish() last.
"""

import os
import shutil
import subprocess
import sys
import tempfile

results = []
_work = []


def work_folder(prefix):
    """A fresh folder that finish() removes."""
    path = tempfile.mkdtemp(prefix=prefix)
    _work.append(path)
    return path


def case(function):
    """Runs one check now and records its outcome under its name."""
    try:
        function()
        results.append((function.__name__, None))
    except Exception as error:  # a failed check or an unexpected error alike
        results.append((function.__name__, f"{type(error).__name__}: {error}"))
    return function


def expect(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: got {actual!r}, expected {expected!r}")


def run(program, *args, timeout=60, cwd=None, text=False):
    """Runs program with args and returns the completed run; raises
    AssertionError carrying its stderr when it exits other than 0."""
    done = subprocess.run([program, *args], capture_output=True, timeout=timeout, cwd=cwd, text=text)
    if done.returncode != 0:
        stderr = done.stderr if text else done.stderr.decode(errors="replace")
        raise AssertionError(f"{os.path.basename(program)} exited {done.returncode}: {stderr}")
    return done


def finish():
    """Removes the work folders, prints each failure and the counts, and
    exits 1 when any case failed."""
    for path in _work:
        shutil.rmtree(path, ignore_errors=True)
    failed = [(name, error) for name, error in results if error]
    for name, error in failed:
        print(f"FAIL: {name}: {error}")
    print(f"{len(results) - len(failed)} passed, {len(failed)} failed")
    sys.exit(1 if failed else 0)
