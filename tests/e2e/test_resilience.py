"""What a session that changes under the program cannot take away: losing the
session bus ends nothing, losing the display ends the program through its
exit path, and files a killed run left half-written are gone after the next
start."""

import json
import signal
import subprocess
import time

import pytest

from harness import wait_for
from harness.pages import case_page
from harness.program import SETTLE, start_on_page, state_file
from harness.tray_host import TrayHost
from test_window_state import move_and_resize, outer_position

pytestmark = pytest.mark.program


def kill_world_process(world, which):
    for name, proc in world._procs:
        if name == which:
            proc.kill()
            proc.wait(10)
            return
    raise AssertionError("the world has no %s" % which)


def kill_session_bus(world):
    kill_world_process(world, "dbus")


def test_losing_the_session_bus_ends_nothing(world):
    prog = world.start([])
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    kill_session_bus(world)
    time.sleep(SETTLE)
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


def test_losing_the_display_saves_the_window_state_and_quits(world):
    prog = world.start([])
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    time.sleep(SETTLE)
    before = outer_position(world, wid)
    move_and_resize(world, wid, 170, 130, 700, 500)
    assert before != (170, 130)
    assert not state_file(world).exists()
    kill_world_process(world, "xvfb")
    # As for SIGTERM: status 0, and the file holds the window as last moved.
    assert prog.wait(20) == 0, prog.stderr_text()
    main = json.loads(state_file(world).read_text())["main"]
    assert (main["x"], main["y"], main["width"], main["height"]) == (170, 130, 700, 500)
    assert "lost the connection to the display" in prog.stderr_text()


def restart_session_bus(world):
    """The session bus ends and a new one starts at the same address, with a
    notification daemon and a tray host of its own."""
    kill_session_bus(world)
    world._start_dbus()
    world._start_notifyd()
    return TrayHost(world)


def test_a_new_session_bus_gets_the_tray_item_notifications_and_menu_back(world):
    old_host = TrayHost(world)
    # Once the window is hidden, the page asks for a notification.
    prog, wid, _load = start_on_page(world, "new-bus",
                                     case_page("new-bus", "__OLVARY_DESKTOP__.notify('new', 'bus')", trigger="hidden"))
    old_host.wait_item()

    restarted = time.time()
    host = restart_session_bus(world)
    host.wait_item(timeout=30)
    took = time.time() - restarted
    assert took < 30
    # The menu came along.
    labels = [p.get("label") for _id, p in host.layout() if p.get("label")]
    assert labels == ["Open olvary", "Add an item\u2026", "Start at login", "Quit olvary"], labels
    assert prog.running(), prog.stderr_text()

    # A notification now reaches the new daemon (the old one is gone with its bus).
    world.close_window(wid)
    wait_for(lambda: [n for n in world.notifications() if n["summary"] == "new"], 30,
             message="the notification on the new bus")
    assert prog.running()
    err = prog.stderr_text()
    assert "lost the session bus" in err and "connected to the session bus again" in err, err
    # The menu still acts on the program.
    host.click_menu("Quit olvary")
    assert prog.wait(20) == 0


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
