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


ROLLUP = """55d5a5e4b000-7ffc8a5f1000 ---p 00000000 00:00 0                          [rollup]
Rss:              120000 kB
Pss:               60500 kB
Pss_Dirty:         30000 kB
Shared_Clean:      50000 kB
Shared_Dirty:          0 kB
Private_Clean:     %d kB
Private_Dirty:     %d kB
Referenced:       118000 kB
Anonymous:         24000 kB
"""


def test_memory_is_summed_over_the_tree_with_private_dirty_apart_from_clean_pages():
    readings = {
        1: bench.rollup_memory(ROLLUP % (12000, 30000)),
        2: bench.rollup_memory(ROLLUP % (0, 4000)),
        3: None,  # ended between listing the tree and reading its memory
        4: bench.rollup_memory("Rss: 10 kB\n"),  # no Pss line: a kernel thread's empty file
    }
    assert readings[1] == (60500, 42000, 30000)
    assert readings[4] is None
    (pss, uss, dirty), by_pid = bench.tree_memory([1, 2, 3, 4], read=readings.get)
    assert (pss, uss, dirty) == (121000, 46000, 34000)
    assert by_pid == {1: 60500, 2: 60500}


def test_memory_of_a_live_process_counts_its_written_pages_as_private_dirty():
    # A child that writes 64 MiB: its dirty private memory holds them,
    # whatever else runs on the machine.
    child = subprocess.Popen([PYTHON, "-c", "import sys, time; b = bytearray(64 << 20); b[::4096] = b'x' * (16384); "
                              "print('ready', flush=True); time.sleep(30)"], stdout=subprocess.PIPE)
    try:
        child.stdout.readline()
        pss, uss, dirty = bench.memory_kib(child.pid)
        assert dirty >= 64 << 10
        assert uss >= dirty and pss > 0
    finally:
        child.kill()
        child.wait()
    assert bench.memory_kib(child.pid) is None
