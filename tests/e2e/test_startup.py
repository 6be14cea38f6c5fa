"""Start-up of the real program: the window, hidden starts, closing, signals
and an unusable OLVARY_URL."""

import re
import signal
import time

import pytest

from harness import wait_for
from harness.util import group_alive

pytestmark = pytest.mark.program

# After the page has loaded, how long a window that should stay unmapped is
# watched for a late map.
SETTLE = 1.5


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
    time.sleep(0.5)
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
