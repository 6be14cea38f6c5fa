"""Quick-add: the global Control+Shift+Space grab and the tray's "Add an
item…" bring the window forward with the focus in the web app's add box.
Keys go through XTEST (xdotool), as from the keyboard."""

import time

import pytest

from harness import wait_for, x11
from harness.program import SETTLE
from harness.tray_host import TrayHost
from harness.world import HERE as HARNESS, PYTHON

pytestmark = pytest.mark.program

ADD_ITEM = "Add an item\u2026"

# Another X client that takes Control+Shift+Space first, and keeps it.
GRABBER = r"""
import sys, time
from Xlib import X, XK, display
d = display.Display()
root = d.screen().root
code = d.keysym_to_keycode(XK.string_to_keysym("space"))
root.grab_key(code, X.ControlMask | X.ShiftMask, False, X.GrabModeAsync, X.GrabModeAsync)
d.sync()
print("ready", flush=True)
while True:
    while d.pending_events():
        d.next_event()
    time.sleep(0.05)
"""


def box_focused(world, after):
    """The add box became the page's focused element after the time given."""
    return world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=after)


def app_requests_after(world, t):
    return [r for r in world.served() if r["path"].split("?", 1)[0] == "/app" and r["time"] > t]


def start_hidden(world, host=None):
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    if host is not None:
        host.wait_item()
    wid = world.wait_window()
    return prog, wid


def assert_forward_with_box_focused(world, wid, after, text="bread", typed=None):
    """The window is shown and active, and what the user types next lands in
    the add box, replacing any draft (its text was selected)."""
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
    box_focused(world, after)
    x11.xdotool(world.env, "type", "--delay", "20", text)
    world.key("Return")
    added = world.wait_event("added", timeout=10, after=after)
    assert added["text"] == (typed or text)


@pytest.mark.parametrize("trigger", ["shortcut", "tray-item"])
def test_quick_add_brings_a_hidden_window_forward_with_the_add_box_focused(world, trigger):
    host = TrayHost(world)
    world.configure_app(draft="milk")
    prog, wid = start_hidden(world, host)
    t = time.time()
    if trigger == "shortcut":
        world.key("ctrl+shift+space")
    else:
        host.click_menu(ADD_ITEM)
    focus = box_focused(world, t)
    # The draft text is selected, ready to be typed over.
    assert focus["value"] == "milk" and focus["all_selected"] is True
    assert_forward_with_box_focused(world, wid, t)
    assert prog.running()


def test_quick_add_from_a_page_without_the_add_box_goes_to_app(world):
    # /app renders its box 6 s after loading: a quick-add before that finds
    # no box, navigates to /app, and the new document waits for the box.
    world.configure_app(delay_ms=6000)
    prog, wid = start_hidden(world)
    t = time.time()
    world.key("ctrl+shift+space")
    wait_for(lambda: app_requests_after(world, t), 10, message="the hook's navigation to /app")
    assert world.events("rendered") == []  # the first document never had the box
    assert_forward_with_box_focused(world, wid, t)
    assert prog.running()


# Xvfb's keymap binds Caps Lock to Lock and Num Lock to Mod2, but no modifier
# to Scroll Lock, so Scroll Lock is not tried here.
@pytest.mark.parametrize("lock", ["Caps_Lock", "Num_Lock"])
def test_shortcut_works_whatever_the_lock_keys_say(world, lock):
    prog, wid = start_hidden(world)
    world.key(lock)  # switch the lock on
    t = time.time()
    world.key("ctrl+shift+space")
    assert_forward_with_box_focused(world, wid, t, "bread", "BREAD" if lock == "Caps_Lock" else "bread")
    world.key(lock)
    assert prog.running()


def test_holding_the_shortcut_gives_one_quick_add(world):
    # /app renders its box only after 8 s: every quick-add in that time finds
    # no box and navigates to /app once more, so navigations count them.
    world.configure_app(delay_ms=8000)
    prog, wid = start_hidden(world)
    t = time.time()
    world.keydown("ctrl+shift+space")
    wait_for(lambda: app_requests_after(world, t), 10, message="the first quick-add")
    # Held on: the server repeats the key all the while.
    time.sleep(SETTLE)
    world.keyup("ctrl+shift+space")
    time.sleep(SETTLE)
    assert world.is_viewable(wid)
    assert len(app_requests_after(world, t)) == 1
    # Releasing did nothing either; a second press is a second quick-add.
    t2 = time.time()
    world.key("ctrl+shift+space")
    wait_for(lambda: len(app_requests_after(world, t2)) == 1, 10, message="a second quick-add")
    time.sleep(SETTLE)
    assert len(app_requests_after(world, t2)) == 1
    assert prog.running()


def test_other_combinations_do_nothing(world):
    world.configure_app(delay_ms=8000)
    prog, wid = start_hidden(world)
    t = time.time()
    for keys in ("ctrl+space", "shift+space", "ctrl+shift+alt+space", "space", "ctrl+shift+Return"):
        world.key(keys)
    time.sleep(SETTLE)
    assert world.ever_mapped("olvary") == []
    assert app_requests_after(world, t) == []
    # The grab is in place: the right combination still works afterwards.
    world.key("ctrl+shift+space")
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    assert prog.running()


def test_a_taken_shortcut_is_reported_once_and_the_tray_item_still_works(world):
    grabber = world.spawn("grabber", ["/usr/bin/python3", "-c", GRABBER], stdout=__import__("subprocess").PIPE)
    assert grabber.stdout.readline().strip() == b"ready"
    host = TrayHost(world)
    world.configure_app(draft="eggs")
    prog, wid = start_hidden(world, host)
    wait_for(lambda: prog.stderr_text(), 10, message="the error line")
    time.sleep(SETTLE)
    assert prog.stderr_text() == ("olvary: couldn't set the quick-add shortcut: "
                                  "HotKey already registered: Control+Shift+Space\n")
    # The keys reach the other client, not us.
    world.key("ctrl+shift+space")
    time.sleep(SETTLE)
    assert world.ever_mapped("olvary") == []
    t = time.time()
    host.click_menu(ADD_ITEM)
    assert_forward_with_box_focused(world, wid, t)
    assert prog.running()


@pytest.mark.parametrize("running", [False, True], ids=["first-copy", "running-copy"])
def test_quick_add_argument_focuses_the_add_box(world, running):
    """The menu entry's "New item" action: `olvary --quick-add`, handed to the
    running copy, or starting the first one (after its first page load)."""
    world.configure_app(draft="milk")
    t = time.time()
    if running:
        prog, wid = start_hidden(world)
        later = world.start(["--quick-add"])
        assert later.wait(15) == 0
    else:
        prog = world.start(["--quick-add"])
        wid = world.wait_window()
    focus = box_focused(world, t)
    assert focus["value"] == "milk" and focus["all_selected"] is True
    assert_forward_with_box_focused(world, wid, t)
    assert prog.running()


def root_cardinal(world, prop):
    v = world.run(["xprop", "-root", prop]).stdout
    return int(v.split("=", 1)[1]) if "=" in v else None


def test_quick_add_brings_the_window_over_from_another_workspace(world):
    world.run(["wmctrl", "-n", "2"], check=True)
    wait_for(lambda: root_cardinal(world, "_NET_NUMBER_OF_DESKTOPS") == 2, 10, message="two workspaces")
    world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    world.run(["wmctrl", "-i", "-r", "0x%x" % wid, "-t", "1"], check=True)
    wait_for(lambda: world.window_property(wid, "_NET_WM_DESKTOP") == "1", 10, message="the window on workspace 1")
    world.run(["wmctrl", "-s", "0"], check=True)
    wait_for(lambda: root_cardinal(world, "_NET_CURRENT_DESKTOP") == 0, 10, message="workspace 0")
    # Another program has the focus on this workspace.
    world.spawn("other-program", [PYTHON, str(HARNESS / "pageview.py"), "about:blank", "other program"])
    other = world.wait_window("other program", viewable=True)
    wait_for(lambda: world.active_window() == other, 10, message="the other window to take the focus")
    time.sleep(SETTLE)

    t = time.time()
    world.key("ctrl+shift+space")
    assert_forward_with_box_focused(world, wid, t)
    assert root_cardinal(world, "_NET_CURRENT_DESKTOP") == 0
    assert world.window_property(wid, "_NET_WM_DESKTOP") == "0"


def loads_before(world, t):
    return [e for e in world.events("load") if e.get("received", 0) <= t]


def test_quick_add_before_the_first_load_shows_at_once_and_focuses_the_box_after_it(world):
    # /app is answered only after 4 s: the key comes while the first page loads.
    world.configure_app(draft="milk", hang_ms=4000)
    prog = world.start(["--hidden"])
    wid = world.wait_window()
    world.wait_served("/app")
    pressed = time.time()
    world.key("ctrl+shift+space")
    wait_for(lambda: world.is_viewable(wid), 3, message="the window to be shown at once")
    assert not loads_before(world, time.time()), "the first page loaded before the test was ready"
    load = world.wait_load("/app", after=pressed)
    focus = box_focused(world, pressed)
    assert focus["received"] >= load["received"] - 0.5
    assert focus["value"] == "milk" and focus["all_selected"] is True
    assert_forward_with_box_focused(world, wid, pressed)
    assert prog.running()
