"""The real program in a real Wayland session: a headless compositor from
Debian (weston, mutter) with XWayland, the world's bus with the portal
(harness/portal.py). GTK's X11 backend puts the window on XWayland.

Screenshots are kept in tests/e2e/artifacts/ (not in git)."""

import json
import signal
import subprocess
import time

import pytest

from harness import wait_for
from harness.portal import Portal
from harness.program import SETTLE, png_size, state_file
from harness.tray_host import TrayHost
from harness.world import REPO
from test_quick_add import app_requests_after

pytestmark = pytest.mark.program

ARTIFACTS = REPO / "tests" / "e2e" / "artifacts"


def distinct_colours(path):
    out = subprocess.run(["identify", "-format", "%k", str(path)], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return int(out.stdout)


def start_in_compositor(world, args=()):
    prog = world.start(list(args))
    world.wait_load("/app", timeout=60)
    return prog


@pytest.mark.world(compositor="weston")
def test_in_weston_the_window_maps_and_the_page_loads(world):
    prog = start_in_compositor(world)
    wid = world.wait_window(viewable=True)
    assert world.geometry(wid)[2:] == (1100, 780)
    load = world.wait_load("/app")
    assert load["bridge_present"] is True and load["quick_add_present"] is True
    time.sleep(SETTLE)  # a frame or two after the load
    shot = world.screenshot(ARTIFACTS / "weston-olvary.png")
    assert png_size(shot) == (1280, 1024)
    # The page is drawn, not a blank surface.
    assert distinct_colours(shot) > 50
    # No portal on this bus: the X11 grab, and the line that says so.
    assert prog.stderr_text().startswith("olvary: the GlobalShortcuts portal didn't set the quick-add shortcut "
                                         "(no GlobalShortcuts portal: ")
    assert prog.stderr_text().count("\n") == 1
    prog.signal(signal.SIGTERM)
    assert prog.wait() == 0


@pytest.mark.world(compositor="mutter")
def test_in_mutter_the_window_comes_back_where_it_was_and_quick_add_uses_the_portal(world):
    portal = Portal(world)
    # With a tray, closing the window hides it.
    host = TrayHost(world)
    # Where the window was when the program last quit.
    state_file(world).parent.mkdir(parents=True)
    state_file(world).write_text(json.dumps({"main": {
        "width": 700, "height": 500, "x": 300, "y": 200, "prev_x": 0, "prev_y": 0,
        "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}, indent=2))
    world.configure_app(delay_ms=6000)
    prog = start_in_compositor(world)
    host.wait_item()
    wid = world.wait_window(viewable=True)
    time.sleep(SETTLE)
    x, y, w, h = world.geometry(wid)
    top = int(world.window_property(wid, "_NET_FRAME_EXTENTS").split(",")[2])
    assert (x, y - top, w, h) == (300, 200, 700, 500)
    shot = ARTIFACTS / "mutter-olvary-window.png"
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    world.run(["import", "-window", str(wid), str(shot)], check=True, timeout=60)
    assert png_size(shot) == (700, 500)

    # Quick-add through the portal, in a session where an X11 grab would
    # not see the keys.
    bind = portal.wait_call("BindShortcuts")
    assert bind["shortcuts"][0][1]["preferred_trigger"] == "CTRL+SHIFT+space"
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    time.sleep(SETTLE)
    t = time.time()
    portal.press()
    portal.release()
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to come back")
    wait_for(lambda: app_requests_after(world, t), 10, message="the quick-add hook's navigation to /app")
    world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=t)
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")

    # A later launch from a Wayland launcher brings it forward with its token.
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    token = "olvary-mutter-token-1"
    later = world.start([], env_overrides={"XDG_ACTIVATION_TOKEN": token})
    assert later.wait(15) == 0, later.stderr_text()
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to come back")
    assert token in (world.window_property(wid, "_NET_STARTUP_ID") or "")
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")

    # Moved, and written where it is at quit.
    world.run(["xdotool", "windowmove", str(wid), "420", "260"], check=True)
    wait_for(lambda: world.geometry(wid)[:2] == (420, 260 + top), 10, message="the window to move")
    time.sleep(SETTLE)
    prog.signal(signal.SIGTERM)
    assert prog.wait() == 0, prog.stderr_text()
    record = json.loads(state_file(world).read_text())["main"]
    assert (record["x"], record["y"], record["width"], record["height"]) == (420, 260, 700, 500)
    assert prog.stderr_text() == ""
