"""Steps many tests take with the program under test: start it on a page,
quit it, find its files."""

import collections
import signal
import struct

from .pages import open_first
from .util import wait_for
from .world import START_TIMEOUT

# After an event a test waited for, the time it gives the program to do
# something it must not do (a second window, a late map, another request)
# before it checks that nothing happened. Only for that: everything the
# program must do is waited for as an event.
SETTLE = 2.0

Started = collections.namedtuple("Started", "prog wid load")


def start_on(world, path, args=(), env_overrides=None, activate=False, cwd=None):
    """Starts the program with `path` as its first page (the first /app
    redirects there once) and waits for the window to be shown and the page
    loaded; with activate=True also for the window to be the active one."""
    open_first(world, path)
    prog = world.start(list(args), env_overrides=env_overrides, cwd=cwd)
    wid = world.wait_window(viewable=True)
    load = world.wait_load(path)
    if activate:
        world.activate(wid)
        wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
    return Started(prog, wid, load)


def start_on_page(world, name, html, **kw):
    """start_on for a fixture page `name` with that text."""
    return start_on(world, world.add_fixture(name, html), **kw)


def quit_program(prog, sig=signal.SIGTERM, timeout=START_TIMEOUT):
    """Ends the program with `sig` and checks that it exited cleanly."""
    prog.signal(sig)
    assert prog.wait(timeout) == 0, prog.stderr_text()


def state_file(world):
    """The window-state file of the world's user."""
    return world.config_home / "com.olvary.desktop" / ".window-state.json"


def png_size(path):
    """(width, height) of a PNG file, after checking its signature."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])
