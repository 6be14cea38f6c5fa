"""pytest wiring for the end-to-end tests.

Every test that takes `world` gets a fresh private desktop (see
harness/world.py). Ask for a different one with a marker:

    @pytest.mark.world(screen="1024x768x24", notifications=False, notify_delay=2.0, browser=False)

The program under test is OLVARY_BIN or <repo>/build/olvary. On failure the
world's files are kept and their place is printed; OLVARY_E2E_KEEP=1 keeps
them always."""

import os

import pytest

from harness import World
from harness.machine import machine_shared
from harness.world import REPO


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "world(**options): options for the test's World (screen, compositor, notifications, "
        "notify_delay, notify_capabilities, browser)")
    config.addinivalue_line("markers", "program: needs the built olvary binary")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    rep = outcome.get_result()
    setattr(item, "rep_" + rep.when, rep)


def program_binary():
    return os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary")


def pytest_collection_modifyitems(config, items):
    binary = program_binary()
    if os.access(binary, os.X_OK):
        return
    skip = pytest.mark.skip(reason="no program binary at %s (build it or set OLVARY_BIN)" % binary)
    for item in items:
        if item.get_closest_marker("program"):
            item.add_marker(skip)


@pytest.fixture
def world(request):
    marker = request.node.get_closest_marker("world")
    options = dict(marker.kwargs) if marker else {}
    keep_always = os.environ.get("OLVARY_E2E_KEEP") == "1"
    with machine_shared():
        yield from _world(request, options, keep_always)


def _world(request, options, keep_always):
    w = World(keep=True, **options)
    w.start_all()
    try:
        yield w
    finally:
        failed = any(getattr(request.node, "rep_" + s, None) is not None and
                     getattr(request.node, "rep_" + s).failed for s in ("setup", "call"))
        w.keep = keep_always or failed
        w.close()
        if failed:
            for prog in w.programs:
                try:
                    err = prog.stderr_text()
                except OSError:
                    err = ""
                if err:
                    print("--- stderr of %s ---\n%s" % (" ".join(prog.argv), err[-4000:]))
            print("world files kept in %s" % w.root)
        if w.leftovers:
            pytest.fail("processes of the world survived teardown: %s" % w.leftovers)
