"""Quick-add in a Wayland session: the shortcut is bound through the real
xdg-desktop-portal frontend on the world's bus, with the test GlobalShortcuts
backend at its far end (harness/portal.py); key presses arrive as the
portal's Activated/Deactivated signals. Where the portal is missing or
refuses, the X11 grab takes over and the error stream says why.

The world's X server stands in for XWayland here: the program keeps GTK's
X11 backend in a Wayland session. test_wayland_compositor.py runs it inside
a real compositor."""

import re
import subprocess
import time

import pytest

from harness import wait_for
from harness.portal import Portal
from harness.program import SETTLE
from harness.tray_host import TrayHost
from harness.util import kill_group
from test_quick_add import (ADD_ITEM, GRABBER, app_requests_after, assert_forward_with_box_focused,
                            start_hidden)

pytestmark = pytest.mark.program

WAYLAND = Portal.session_env()
FALLBACK = re.compile(r"^olvary: the GlobalShortcuts portal didn't set the quick-add shortcut \((.+)\); "
                      r"using an X11 key grab, which sees the keys only while an X11 window has the focus\n$")


def start_in_session(world, env, host=None):
    prog = world.start(["--hidden"], env_overrides=env)
    world.wait_load("/app")
    if host is not None:
        host.wait_item()
    return prog, world.wait_window()


@pytest.mark.parametrize("session", [{"XDG_SESSION_TYPE": "wayland"}, {"WAYLAND_DISPLAY": "wayland-olvary-none"}],
                         ids=["XDG_SESSION_TYPE", "WAYLAND_DISPLAY"])
def test_the_shortcut_is_bound_through_the_portal_and_its_activation_is_quick_add(world, session):
    portal = Portal(world)
    world.configure_app(draft="milk")
    prog, wid = start_in_session(world, session)
    create = portal.wait_call("CreateSession")
    bind = portal.wait_bound()
    assert bind["session"] == create["session"]
    assert create["app_id"] == ""  # a program of the host, not a sandboxed one
    assert bind["shortcuts"] == [["quick-add", {"description": "Add an item to olvary",
                                                "preferred_trigger": "CTRL+SHIFT+space"}]]
    assert re.fullmatch(r"x11:[0-9a-f]+", bind["parent_window"]), bind["parent_window"]
    assert int(bind["parent_window"][4:], 16) in world.windows()

    # No X11 grab besides the portal: the X11 keys do nothing.
    world.key("ctrl+shift+space")
    time.sleep(SETTLE)
    assert world.ever_mapped("olvary") == []

    t = time.time()
    portal.press()
    portal.release()
    focus = world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=t)
    assert focus["value"] == "milk" and focus["all_selected"] is True
    assert_forward_with_box_focused(world, wid, t)
    assert prog.stderr_text() == ""
    assert prog.running()


def test_a_held_portal_shortcut_is_one_quick_add(world):
    # /app renders its box only after 8 s: each quick-add in that time
    # navigates to /app once more, so navigations count them.
    portal = Portal(world)
    world.configure_app(delay_ms=8000)
    prog, wid = start_in_session(world, WAYLAND)
    portal.wait_bound()
    t = time.time()
    portal.press()
    wait_for(lambda: app_requests_after(world, t), 10, message="the first quick-add")
    # A desktop may repeat the activation while the keys are held.
    for _ in range(3):
        portal.press()
    portal.release()
    time.sleep(SETTLE)
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    assert len(app_requests_after(world, t)) == 1
    # A second release is nothing; the next press is the next quick-add.
    portal.release()
    time.sleep(SETTLE)
    assert len(app_requests_after(world, t)) == 1
    t2 = time.time()
    portal.press()
    portal.release()
    wait_for(lambda: len(app_requests_after(world, t2)) == 1, 10, message="a second quick-add")
    time.sleep(SETTLE)
    assert len(app_requests_after(world, t2)) == 1
    assert prog.running()


@pytest.mark.parametrize("reported, shortcut", [
    (None, [["Control", "Shift", "space"]]),  # the preferred trigger, as asked
    ("Ctrl+Alt+K", [["Control", "Alt", "K"]]),
    ("<Super>F9", [["Super", "F9"]]),
    ("Strg+Umschalt+Leertaste", None),  # text the tray cannot show as keys: no hint rather than a wrong one
])
def test_the_tray_hint_shows_the_trigger_the_portal_bound(world, reported, shortcut):
    host = TrayHost(world)
    portal = Portal(world, trigger=reported)
    prog, wid = start_in_session(world, WAYLAND, host)
    portal.wait_bound()

    def hint():
        props = host.item_props(ADD_ITEM)
        return props.get("shortcut", "none")
    wait_for(lambda: hint() == (shortcut or "none"), 10, message="the tray hint %r" % (shortcut,))
    # The desktop lets the user pick another trigger later.
    portal.change_trigger("Ctrl+Alt+J")
    wait_for(lambda: hint() == [["Control", "Alt", "J"]], 10, message="the changed tray hint")
    assert prog.stderr_text() == ""
    assert prog.running()


@pytest.mark.parametrize("case, why", [
    ("refusing backend", r"creating a session was refused \(response 2\)"),
    ("no GlobalShortcuts backend", r"no GlobalShortcuts portal: .*"),
    ("no portal at all", r"no GlobalShortcuts portal: .*org\.freedesktop\.portal\.Desktop.*"),
    # Waits out the program's 30 s limit.
    ("silent backend", r"no answer to create a session within 30 s"),
])
def test_without_a_portal_binding_the_x11_grab_takes_over_and_says_why(world, case, why):
    portal = None
    if case == "refusing backend":
        portal = Portal(world, refuse=True)
    elif case == "no GlobalShortcuts backend":
        portal = Portal(world, backend=False)
    elif case == "silent backend":
        portal = Portal(world, silent=True)
    prog, wid = start_in_session(world, WAYLAND)
    wait_for(lambda: prog.stderr_text().endswith("\n"), 60, message="the fallback line")
    time.sleep(SETTLE)
    err = prog.stderr_text()
    m = FALLBACK.match(err)
    assert m, err
    assert re.fullmatch(why, m.group(1)), m.group(1)
    if portal is not None and case in ("refusing backend", "silent backend"):
        assert len(portal.calls("CreateSession")) == 1
        assert portal.calls("BindShortcuts") == []
    t = time.time()
    world.key("ctrl+shift+space")
    assert_forward_with_box_focused(world, wid, t)
    assert prog.running()


def test_when_portal_and_x11_grab_both_fail_the_shortcut_is_reported_unset(world):
    grabber = world.spawn("grabber", ["/usr/bin/python3", "-c", GRABBER], stdout=subprocess.PIPE)
    assert grabber.stdout.readline().strip() == b"ready"
    Portal(world, refuse=True)
    host = TrayHost(world)
    prog, wid = start_in_session(world, WAYLAND, host)
    wait_for(lambda: prog.stderr_text().endswith("\n"), 40, message="the error line")
    time.sleep(SETTLE)
    assert prog.stderr_text() == ("olvary: couldn't set the quick-add shortcut: HotKey already registered: "
                                  "Control+Shift+Space (GlobalShortcuts portal: creating a session was refused "
                                  "(response 2))\n")
    # The tray item still performs quick-add.
    t = time.time()
    host.click_menu(ADD_ITEM)
    assert_forward_with_box_focused(world, wid, t)
    assert prog.running()


def test_an_x11_session_does_not_ask_the_portal(world):
    portal = Portal(world)
    prog, wid = start_in_session(world, {"XDG_SESSION_TYPE": "x11", "WAYLAND_DISPLAY": None})
    time.sleep(SETTLE)
    t = time.time()
    world.key("ctrl+shift+space")
    assert_forward_with_box_focused(world, wid, t)
    assert portal.calls() == []
    assert prog.stderr_text() == ""
    assert prog.running()


def test_a_portal_that_goes_away_leaves_the_x11_grab_in_its_place(world):
    host = TrayHost(world)
    portal = Portal(world, trigger="Ctrl+Alt+K")
    prog, wid = start_in_session(world, WAYLAND, host)
    portal.wait_bound()
    wait_for(lambda: host.item_props(ADD_ITEM).get("shortcut") == [["Control", "Alt", "K"]], 10,
             message="the portal's trigger in the tray")
    assert prog.stderr_text() == ""
    kill_group(portal.frontend)
    wait_for(lambda: prog.stderr_text().endswith("\n"), 20, message="the fallback line")
    time.sleep(SETTLE)
    m = re.match(r"^olvary: the GlobalShortcuts portal dropped the quick-add shortcut "
                 r"\(the portal left the session bus\); using an X11 key grab, which sees the keys "
                 r"only while an X11 window has the focus\n$", prog.stderr_text())
    assert m, prog.stderr_text()
    wait_for(lambda: host.item_props(ADD_ITEM).get("shortcut") == [["Control", "Shift", "space"]], 10,
             message="the X11 grab's keys in the tray")
    t = time.time()
    world.key("ctrl+shift+space")
    assert_forward_with_box_focused(world, wid, t)
    assert prog.running()


def test_a_new_session_bus_gets_the_portal_binding_back_and_the_x11_grab_goes(world):
    from test_resilience import restart_session_bus
    portal = Portal(world)
    world.configure_app(draft="milk")
    prog, wid = start_in_session(world, WAYLAND)
    portal.wait_bound()
    binds = len(portal.calls("BindShortcuts"))

    host = restart_session_bus(world)
    portal = Portal(world, trigger="Ctrl+Alt+K")
    host.wait_item(timeout=30)
    wait_for(lambda: len(portal.calls("BindShortcuts")) > binds, 30, message="a new binding on the new bus")
    # Bound: the tray shows what the new portal reports.
    wait_for(lambda: host.item_props(ADD_ITEM).get("shortcut") == [["Control", "Alt", "K"]], 20,
             message="the new portal's trigger in the tray")
    t = time.time()
    portal.press()
    portal.release()
    focus = world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=t)
    assert focus["value"] == "milk" and focus["all_selected"] is True

    # The X11 grab that stood in while the bus was away is let go again.
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    t = time.time()
    world.key("ctrl+shift+space")
    time.sleep(SETTLE)
    assert not world.is_viewable(wid)
    assert not world.events("focus") or all(e["received"] < t for e in world.events("focus"))
    assert prog.running(), prog.stderr_text()


def test_a_portal_activation_before_the_first_load_focuses_the_box_after_it(world):
    portal = Portal(world)
    # /app is answered only after 4 s: the activation comes while it loads.
    world.configure_app(draft="milk", hang_ms=4000)
    prog = world.start(["--hidden"], env_overrides=WAYLAND)
    wid = world.wait_window()
    portal.wait_bound()
    pressed = time.time()
    portal.press()
    portal.release()
    wait_for(lambda: world.is_viewable(wid), 3, message="the window to be shown at once")
    assert not world.events("load"), "the first page loaded before the test was ready"
    load = world.wait_load("/app", after=pressed)
    focus = world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=pressed)
    assert focus["received"] >= load["received"] - 0.5
    assert focus["value"] == "milk" and focus["all_selected"] is True
    assert_forward_with_box_focused(world, wid, pressed)
    assert prog.running()
