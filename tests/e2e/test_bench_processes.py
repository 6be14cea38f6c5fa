"""bench/run's view of processes: which processes are a subject's own (and
so never "other programs mapping WebKitGTK"), and the wait for a finished
subject's processes to end. Real process trees; no program binary needed."""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import time

import pytest

from harness.world import REPO

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def load_bench():
    loader = importlib.machinery.SourceFileLoader("bench_run", str(REPO / "bench" / "run"))
    spec = importlib.util.spec_from_loader("bench_run", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


bench = load_bench()

# Maps WebKitGTK like a subject's helper, prints its pid and the pid of what
# it started, then lives on for a while.
MAPS_WEBKIT = "import ctypes, time; ctypes.CDLL('libwebkit2gtk-4.1.so.0'); print('mapped', flush=True); time.sleep(%s)"
# Starts a child that maps WebKitGTK, reports the child's pid, and ends
# (`linger` s later) while the child goes on: a helper outliving its program.
PARENT = """
import subprocess, sys, time
child = subprocess.Popen([sys.executable, '-c', %r], stdout=subprocess.PIPE)
child.stdout.readline()
print(child.pid, flush=True)
time.sleep(%s)
"""


def start_tree(child_life, parent_life, env=None):
    parent = subprocess.Popen([PYTHON, "-c", PARENT % (MAPS_WEBKIT % child_life, parent_life)],
                              stdout=subprocess.PIPE, env=env, start_new_session=True)
    child = int(parent.stdout.readline())
    return parent, child


def end(*pids):
    for pid in pids:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def others(subjects):
    return {pid for pid, _name, _engines in bench.foreign_engine_processes(subjects=subjects)}


@pytest.fixture
def trees():
    started = []
    yield started
    for parent, child in started:
        end(parent.pid, child)
        parent.wait()


def test_only_processes_outside_every_subject_count_as_others(trees):
    marked_env = dict(os.environ, **{bench.MARKER: "run-1"})
    plain_env = {k: v for k, v in os.environ.items() if k != bench.MARKER}
    # (parent life, env, record the parent as a subject, counts as other)
    cases = {
        "below a subject that still runs": (30, plain_env, True, False),
        "left behind by a subject, marked": (0, marked_env, True, False),
        "not a subject's": (30, plain_env, False, True),
        "left behind by something else, unmarked": (0, plain_env, False, True),
    }
    subjects, children = set(), {}
    for name, (parent_life, env, subject, _other) in cases.items():
        parent, child = start_tree(30, parent_life, env)
        trees.append((parent, child))
        if subject:
            subjects.add(parent.pid)
        children[name] = child
        if parent_life == 0:
            parent.wait(10)  # its child is re-parented now
    found = others(subjects)
    for name, (_life, _env, _subject, other) in cases.items():
        assert (children[name] in found) == other, name


def test_waits_for_a_finished_subjects_helper_to_end_and_no_longer(trees):
    parent, child = start_tree(1.0, 0)
    trees.append((parent, child))
    parent.wait()
    started = time.monotonic()
    assert bench.wait_gone([parent.pid, child], timeout=10) == []
    took = time.monotonic() - started
    assert 0.3 < took < 5, took

    parent, child = start_tree(30, 0)
    trees.append((parent, child))
    parent.wait()
    started = time.monotonic()
    assert bench.wait_gone([child], timeout=0.5) == [child]
    assert time.monotonic() - started < 3
