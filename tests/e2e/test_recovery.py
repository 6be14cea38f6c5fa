"""The page always comes back: a web content process that ends is replaced
and the page reloads; a web app that cannot be loaded gets the program's own
page, which retries by itself with growing waits.

Screenshots of the program's own page are kept in tests/e2e/artifacts/."""

import os
import signal
import subprocess
import time
from urllib.parse import quote

import pytest

from harness import wait_for
from harness.program import SETTLE
from harness.tray_host import TrayHost
from harness.util import web_content_processes
from harness.world import HERE, PYTHON, REPO

pytestmark = pytest.mark.program

ARTIFACTS = REPO / "tests" / "e2e" / "artifacts"
# The error page's colours (light, dark): background and button.
LIGHT_BG, DARK_BG = (0xF4, 0xF5, 0xF8), (0x17, 0x19, 0x1F)
LIGHT_BUTTON, DARK_BUTTON = (0x3B, 0x6D, 0xF0), (0x7C, 0x9C, 0xFF)
# Generous for a loaded two-core machine; the measured figure is printed.
RELOAD_LIMIT = 10.0


def kill_web_processes(prog):
    pids = wait_for(lambda: web_content_processes(prog.pid), 10, message="a web content process")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return time.time()


def screenshot(world, name):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    path = ARTIFACTS / name
    world.run(["import", "-window", "root", str(path)], check=True)
    print("screenshot kept at %s" % path)
    return path


def pixels(path):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pb = GdkPixbuf.Pixbuf.new_from_file(str(path))
    data, stride, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()

    def at(x, y):
        o = y * stride + x * n
        return tuple(data[o:o + 3])
    return at


def close_to(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def shows_error_page(world, wid, name, bg=LIGHT_BG, button=LIGHT_BUTTON, timeout=20):
    """The window's inside is the program's own page: its background at the
    corners and its button in the middle column (the engine's own error page
    has neither colour). Returns the screenshot's path."""
    x, y, w, h = world.geometry(wid)

    def looks_right():
        path = screenshot(world, name)
        at = pixels(path)
        corners = [at(x + 5, y + 5), at(x + w - 6, y + 5), at(x + 5, y + h - 6), at(x + w - 6, y + h - 6)]
        column = [at(x + w // 2, y + h // 2 + dy) for dy in range(-150, 150)]
        ok = all(close_to(c, bg) for c in corners) and any(close_to(c, button, 10) for c in column)
        return path if ok else None
    return wait_for(looks_right, timeout, interval=0.5, message="the program's own page in the window")


def loads_after(world, t):
    return [e for e in world.events("load") if e.get("received", 0) > t]


def test_a_killed_web_process_is_replaced_and_the_third_in_a_minute_shows_the_own_page(world):
    # Each load of this page calls notify a moment later; notifications only
    # go out while the user is not looking at the window, so it is hidden.
    page = "olvary://lists/crash?run=olvaryTest.notify('loaded','crash')&run_delay=2000"
    prog = world.start([page])
    wid = world.wait_window(viewable=True)
    world.wait_load("/lists/crash")
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    world.wait_notifications(1)

    killed = kill_web_processes(prog)
    world.wait_load("/lists/crash", after=killed, timeout=RELOAD_LIMIT)
    took = time.time() - killed
    print("page back %.2f s after the web process was killed" % took)
    # notify reaches the desktop again from the new process.
    assert len(world.wait_notifications(2)) == 2
    # Quick-add works again: the window comes forward and the add box of
    # /app gets the focus.
    pressed = time.time()
    world.key("ctrl+shift+space")
    world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=pressed)
    assert world.is_viewable(wid)

    second = kill_web_processes(prog)
    world.wait_load("/app", after=second, timeout=RELOAD_LIMIT)

    third = kill_web_processes(prog)
    shows_error_page(world, wid, "crash-limit.png")
    time.sleep(2 * SETTLE)
    assert not loads_after(world, third), "reloaded after the third end within a minute"
    assert prog.running()

    # "Try again" (the page's only button) loads the page again.
    world.activate(wid)
    clicked = time.time()
    world.key("Tab")
    world.key("Return")
    world.wait_load("/app", after=clicked, timeout=20)
    assert prog.running()


def test_started_while_the_web_app_is_down_it_loads_once_it_is_up(world):
    world.stop_devserver()
    started = time.time()
    prog = world.start([])
    wid = world.wait_window(viewable=True)
    shows_error_page(world, wid, "error-page-light.png")
    wait_for(lambda: time.time() - started >= 5, 10)
    world.restart_devserver()
    back = time.time()
    load = world.wait_load("/app", timeout=70)
    print("the app page loaded %.1f s after the web app came back" % (load["received"] - back))
    assert prog.running()


def test_the_own_page_follows_the_dark_preference(world):
    world.stop_devserver()
    world.start([], env_overrides={"GTK_THEME": "Adwaita:dark"})
    wid = world.wait_window(viewable=True)
    shows_error_page(world, wid, "error-page-dark.png", bg=DARK_BG, button=DARK_BUTTON)


def test_a_deep_link_given_while_down_opens_its_target_once_up(world):
    world.stop_devserver()
    prog = world.start([])
    world.wait_window(viewable=True)
    later = world.start(["olvary://lists/while-down"])
    assert later.wait(15) == 0
    time.sleep(3)
    world.restart_devserver()
    world.wait_load("/lists/while-down", timeout=70)
    time.sleep(SETTLE)
    # The deep link stays the target: the start page does not come after it.
    assert [r["path"].split("?")[0] for r in world.served()] == ["/lists/while-down"]
    assert prog.running()


def test_a_server_error_on_the_first_page_retries_with_growing_waits(world):
    world.configure_app(status=503)
    prog = world.start([])
    wid = world.wait_window(viewable=True)
    shows_error_page(world, wid, "error-page-503.png")

    def app_requests():
        return [r["time"] for r in world.served() if r["path"].split("?")[0] == "/app"]
    times = wait_for(lambda: (lambda t: t if len(t) >= 4 else None)(app_requests()), 30,
                     message="three retries of /app")
    gaps = [b - a for a, b in zip(times, times[1:])]
    print("waits between attempts: %s" % ", ".join("%.2f" % g for g in gaps))
    # 1 s, 2 s, 4 s, give or take a loaded machine.
    assert gaps[0] >= 0.8 and gaps[1] >= 1.7 and gaps[2] >= 3.5, gaps
    assert gaps[1] > gaps[0] * 1.5 and gaps[2] > gaps[1] * 1.5, gaps
    world.configure_app(status=0)
    fixed = time.time()
    world.wait_load("/app", after=fixed, timeout=30)
    assert prog.running()


def test_showing_the_window_retries_at_once(world):
    world.stop_devserver()
    prog = world.start(["--hidden"])
    wid = world.wait_window()
    # Let the back-off grow past what the test waits below.
    time.sleep(8)
    world.restart_devserver()
    later = world.start([])
    assert later.wait(15) == 0
    shown = time.time()
    load = world.wait_load("/app", timeout=30)
    took = load["received"] - shown
    print("loaded %.2f s after the window was shown" % took)
    # The next automatic attempt would come 8 s or more after the last one.
    assert took < 6.0
    assert world.is_viewable(wid)
    assert prog.running()


def test_the_network_coming_back_retries_at_once(world):
    """The system's network monitor (here GIO's portal backend, fed by a test
    portal) reports the network back: the next attempt does not wait for the
    back-off."""
    portal = world.spawn("netportal", [PYTHON, str(HERE / "netportal.py"), "--unavailable"],
                         stdout=subprocess.PIPE)
    assert portal.stdout.readline().strip() == b"ready"
    world.stop_devserver()
    # GLib 2.74 takes GTK_USE_PORTAL=1 as the sign to use portals, later
    # releases GIO_USE_PORTALS=1.
    portals = {"GTK_USE_PORTAL": "1", "GIO_USE_PORTALS": "1", "GIO_USE_NETWORK_MONITOR": "portal"}
    prog = world.start(["--hidden"], env_overrides=portals)
    world.wait_window()
    # Attempts after about 1, 3, 7 and 15 s; the next one is 16 s further.
    time.sleep(17)
    world.restart_devserver()
    back = time.time()
    portal.send_signal(signal.SIGUSR1)
    load = world.wait_load("/app", timeout=40)
    took = load["received"] - back
    print("loaded %.2f s after the network was reported back" % took)
    assert took < 8.0
    assert prog.running()


def test_a_first_page_that_never_answers_times_out_to_the_own_page(world):
    world.configure_app(hang_ms=45000)
    prog = world.start([])
    wid = world.wait_window(viewable=True)
    started = time.time()
    shows_error_page(world, wid, "error-page-timeout.png", timeout=60)
    print("own page %.1f s after the window appeared" % (time.time() - started))
    world.configure_app(hang_ms=0)
    fixed = time.time()
    world.wait_load("/app", after=fixed, timeout=60)
    assert prog.running()


# A script that never ends: the page's web process stops answering.
STUCK = "olvary://lists/stuck?run=" + quote("for(;;){}") + "&run_delay=1000"


def start_stuck(world):
    """Starts on a page that loops one second after its load; returns the
    program, its window and the time the loop began (about)."""
    prog = world.start([STUCK])
    wid = world.wait_window(viewable=True)
    load = world.wait_load("/lists/stuck")
    return prog, wid, load["received"] + 1.0


def test_a_page_that_stops_answering_is_loaded_afresh_by_itself(world):
    host = TrayHost(world)
    prog, wid, stuck = start_stuck(world)
    host.wait_item()
    # The tray and a later launch keep working while the page is stuck.
    time.sleep(SETTLE)
    assert host.properties()["Title"] == "olvary"
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    host.activate()
    wait_for(lambda: world.is_viewable(wid), 10, message="the tray to show the window")
    later = world.start([])
    assert later.wait(15) == 0
    again = world.wait_load("/lists/stuck", after=stuck, timeout=45)
    print("loaded afresh %.1f s after the page stopped answering" % (again["received"] - stuck))
    assert "stopped answering" in prog.stderr_text()
    assert prog.running()


@pytest.mark.parametrize("key", ["ctrl+r", "F5"])
def test_reloading_a_page_that_stops_answering_loads_it_afresh_at_once(world, key):
    prog, wid, stuck = start_stuck(world)
    world.activate(wid)
    # Past the moment the loop began, and a little more.
    wait_for(lambda: time.time() > stuck + 4, 10)
    pressed = time.time()
    world.key(key)
    again = world.wait_load("/lists/stuck", after=pressed, timeout=8)
    print("loaded afresh %.1f s after %s" % (again["received"] - pressed, key))
    assert prog.running()


def test_a_deep_link_to_a_stuck_page_opens_at_once(world):
    prog, wid, stuck = start_stuck(world)
    wait_for(lambda: time.time() > stuck + 4, 10)
    asked = time.time()
    later = world.start(["olvary://lists/after"])
    assert later.wait(15) == 0
    load = world.wait_load("/lists/after", after=asked, timeout=8)
    print("deep link opened %.1f s after it was given" % (load["received"] - asked))
    assert prog.running()


def clipboard_text(world):
    """The text of the CLIPBOARD selection, read as another X client would."""
    code = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; "
            "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '')")
    out = subprocess.run([PYTHON, "-c", code], env=world.env, capture_output=True, text=True, timeout=20)
    return out.stdout.strip()


def test_a_redirect_loop_is_named_as_such_on_the_own_page(world):
    prog = world.start(["olvary://redirect-loop"])
    wid = world.wait_window(viewable=True)
    shows_error_page(world, wid, "error-page-redirect-loop.png")
    assert len([r for r in world.served() if r["path"] == "/redirect-loop"]) > 10
    # What the page says, copied out of it as a user would.
    world.activate(wid)

    def copied():
        world.key("ctrl+a")
        world.key("ctrl+c")
        text = clipboard_text(world)
        return text if "redirect" in text or "connect" in text else None
    text = wait_for(copied, 15, interval=1, message="the page's text on the clipboard")
    assert "keeps redirecting in a loop" in text, text
    assert "/redirect-loop" in text and "couldn't connect" not in text, text
    assert prog.running()
