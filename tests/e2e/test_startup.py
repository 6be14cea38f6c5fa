"""Start-up of the real program: the window, hidden starts, closing, signals
and an unusable OLVARY_URL."""

import os
import re
import signal
import subprocess
import time

import pytest

from harness import wait_for, x11
from harness.program import SETTLE
from harness.tray_host import TrayHost
from harness.util import group_alive
from harness.world import REPO

pytestmark = pytest.mark.program


def assert_titled_olvary(world, wid):
    assert world.window_property(wid, "_NET_WM_NAME") == '"olvary"'
    assert world.window_property(wid, "WM_NAME") == '"olvary"'


@pytest.mark.parametrize("url", [
    pytest.param("{base}", id="plain"),
    # The address's own path, query and fragment give way to /app; the
    # parser trims the spaces and lower-cases scheme and host.
    pytest.param("  HTTP://LOCALHOST:{port}/team/x?y=1#top ", id="path-query-case-spaces"),
])
def test_normal_start_shows_the_window_on_app(world, url):
    prog = world.start(env_overrides={"OLVARY_URL": url.format(base=world.base_url, port=world.port)})
    wid = world.wait_window(viewable=True)
    assert_titled_olvary(world, wid)
    req = world.wait_served("/app")
    assert req["path"] == "/app" and req["host"] == "localhost:%d" % world.port
    load = world.wait_load("/app")
    assert load["href"] == world.base_url + "/app"
    assert load["title"] == "olvary"
    assert world.windows() == [wid]  # one window, no second one
    assert prog.running()


@pytest.mark.parametrize("args", [["--hidden"], ["--later", "--hidden"]], ids=["only", "second"])
def test_hidden_start_loads_the_page_without_showing_the_window(world, args):
    prog = world.start(args)
    # The page loads although nothing is shown.
    world.wait_served("/app")
    load = world.wait_load("/app")
    assert load["href"] == world.base_url + "/app"
    wid = world.wait_window()
    assert_titled_olvary(world, wid)
    time.sleep(SETTLE)
    assert not world.is_viewable(wid)
    assert world.ever_mapped("olvary") == []
    assert prog.running()


@pytest.mark.parametrize("flag", ["--hidden=1", "--HIDDEN", "-hidden"])
def test_near_miss_flags_start_visible(world, flag):
    prog = world.start([flag])
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    assert prog.running()
    assert world.ever_mapped("olvary") == [wid]


def test_close_request_hides_the_window_and_the_program_goes_on(world):
    prog = world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    loads_before = len(world.events("load"))
    world.close_window(wid)
    wait_for(lambda: world.map_state(wid) == "IsUnMapped", 10, message="the window to be hidden")
    time.sleep(SETTLE)
    assert prog.running()
    # The same window, neither destroyed nor replaced, and the page was not
    # loaded again.
    assert world.map_state(wid) == "IsUnMapped"
    assert world.windows() == [wid]
    assert not any(e["event"] == "destroy" and e["wid"] == wid for e in world.map_events())
    assert len(world.events("load")) == loads_before
    # A second close request on the hidden window changes nothing either.
    world.close_window(wid)
    time.sleep(SETTLE)
    assert prog.running() and world.windows() == [wid]


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: s.name)
def test_termination_signals_end_the_program_with_status_0(world, sig):
    prog = world.start()
    world.wait_window(viewable=True)
    world.wait_load("/app")
    prog.signal(sig)
    assert prog.wait(30) == 0
    # The web engine's helper processes go with it.
    wait_for(lambda: not group_alive(prog.pid), 15, message="the program's helper processes to end")


def test_sigterm_on_a_hidden_start_ends_with_status_0(world):
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    prog.signal(signal.SIGTERM)
    assert prog.wait(30) == 0


@pytest.mark.parametrize("url,pattern", [
    pytest.param("", r"OLVARY_URL must be a URL, like http://localhost:4000: \S.*", id="empty"),
    pytest.param("not a url", r"OLVARY_URL must be a URL, like http://localhost:4000: \S.*", id="relative"),
    # mailto: parses, but cannot be the base of /app.
    pytest.param("mailto:x@y", r"a URL: \S.*", id="mailto"),
])
def test_unusable_olvary_url_ends_with_101_before_any_window(world, url, pattern):
    started = time.time()
    prog = world.start(env_overrides={"OLVARY_URL": url})
    status = prog.wait(30)
    err = prog.stderr_text()
    assert status == 101, err
    lines = err.splitlines()
    assert len(lines) == 1 and re.fullmatch(pattern, lines[0]), err
    # Nothing was shown or fetched.
    assert [e for e in world.map_events() if e["event"] == "map" and e["time"] >= started] == []
    assert world.windows() == []
    assert world.served() == []


def iconified(world, wid):
    return "Iconic" in (world.window_property(wid, "WM_STATE") or "")


def test_without_any_tray_close_minimises_and_a_tray_brings_hiding_back(world):
    prog = world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    world.close_window(wid)
    wait_for(lambda: iconified(world, wid), 10, message="the window to be minimised")
    assert "_NET_WM_STATE_HIDDEN" in x11.wm_state(world.env, wid)
    assert prog.running() and world.windows() == [wid]

    # A tray appears: closing hides the window again.
    host = TrayHost(world)
    host.wait_item()
    host.activate()
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    time.sleep(SETTLE)
    assert not iconified(world, wid)
    assert prog.running()


def project_version():
    # The one place the version is set, for both builds.
    text = (REPO / "cmake" / "sources.cmake").read_text()
    return re.search(r"set\(OLVARY_VERSION (\S+)\)", text).group(1)


SYSTEM_PREFIXES = ("/usr/", "/lib", "/etc/", "/proc/", "/sys/", "/dev/")


@pytest.mark.parametrize("option", ["--help", "--version"])
def test_help_and_version_print_and_touch_neither_display_nor_instance_nor_files(world, option):
    running = world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    served = len(world.served())
    binary = os.path.abspath(running.argv[0])
    trace = world.root / "trace.txt"
    r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file,%network", "-o", str(trace), binary, option],
                       env=world.env, cwd=str(world.home), capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    if option == "--version":
        assert r.stdout == "olvary %s\n" % project_version()
    else:
        assert r.stdout.startswith("Usage: olvary")
        for part in ("--hidden", "--help", "--version", "OLVARY_URL", "olvary://"):
            assert part in r.stdout
    calls = trace.read_text().splitlines()
    # No socket of any kind (X display, instance socket, session bus).
    assert not [c for c in calls if re.search(r"\b(socket|connect)\(", c)], calls
    # Files: only the system's libraries and locale data, read-only.
    opened = [c for c in calls if re.search(r"\bopen(at)?\(", c) and "ENOENT" not in c]
    for call in opened:
        path = re.search(r'"([^"]*)"', call).group(1)
        assert path.startswith(SYSTEM_PREFIXES) or path == binary, call
        assert "O_WRONLY" not in call and "O_RDWR" not in call and "O_CREAT" not in call, call
    # The running copy heard nothing.
    time.sleep(SETTLE)
    assert len(world.served()) == served
    assert running.running() and world.is_viewable(wid)
