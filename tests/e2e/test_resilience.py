"""What a session that changes under the program cannot take away: losing the
session bus ends nothing, and files a killed run left half-written are gone
after the next start."""

import json
import signal
import subprocess
import time

import pytest

from harness import wait_for

pytestmark = pytest.mark.program


def kill_session_bus(world):
    for name, proc in world._procs:
        if name == "dbus":
            proc.kill()
            proc.wait(10)
            return
    raise AssertionError("the world has no session bus")


def test_losing_the_session_bus_ends_nothing(world):
    prog = world.start([])
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    kill_session_bus(world)
    time.sleep(2)
    assert prog.running(), prog.stderr_text()

    # A notification asked for with no bus is dropped quietly.
    asked = time.time()
    world.start(["olvary://lists/nobus?run=olvaryTest.notify('no','bus')"]).wait(15)
    world.wait_event("bridge", lambda e: "result" in e or "rejected" in e, after=asked, timeout=20)
    assert prog.running()

    # The window comes back on a later launch: the instance socket is no D-Bus.
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    assert world.start([]).wait(15) == 0
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown again")

    # The quick-add shortcut still works (an X11 grab).
    pressed = time.time()
    world.key("ctrl+shift+space")
    world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=pressed)

    # And the exit path saves the window state.
    state = world.config_home / "com.olvary.desktop" / ".window-state.json"
    assert not state.exists()
    prog.signal(signal.SIGTERM)
    assert prog.wait(20) == 0
    assert "main" in json.loads(state.read_text())


def dead_pid():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def test_leftovers_of_a_killed_run_are_gone_after_the_next_start(world):
    state_dir = world.config_home / "com.olvary.desktop"
    state_dir.mkdir(parents=True)
    state = state_dir / ".window-state.json"
    saved = '{"main":[800,600,40,50,0,0,false,false,true,false]}'
    state.write_text(saved)
    half_save = state_dir / (".window-state.json.%d.tmp" % dead_pid())
    half_save.write_text('{"main":[800,6')
    downloads = world.home / "Downloads"
    downloads.mkdir()
    half_downloads = [downloads / ".olvary-download-Ab12Cd.part",
                      downloads / ".olvary-download-Ab12Cd.part.wkdownload"]
    for p in half_downloads:
        p.write_bytes(b"half")
    (downloads / "mine.txt").write_bytes(b"mine")

    prog = world.start(["--hidden"])
    world.wait_load("/app")
    assert not half_save.exists()
    assert sorted(p.name for p in state_dir.iterdir()) == [".window-state.json"]
    assert sorted(p.name for p in downloads.iterdir()) == ["mine.txt"]
    prog.signal(signal.SIGTERM)
    assert prog.wait(20) == 0
    # The saved record was read and written back, not lost.
    main = json.loads(state.read_text())["main"]
    assert (main["width"], main["height"]) == (800, 600)
    assert sorted(p.name for p in state_dir.iterdir()) == [".window-state.json"]
