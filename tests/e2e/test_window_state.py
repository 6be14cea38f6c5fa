"""The remembered window geometry: what the real program writes to
$XDG_CONFIG_HOME/com.olvary.desktop/.window-state.json at quit, and how the
window comes back on the next start, under Xvfb with openbox."""

import json
import os
import re
import signal
import time
from pathlib import Path

import pytest

from harness import wait_for
from harness.program import SETTLE, quit_program, state_file
from harness.world import REPO

pytestmark = pytest.mark.program

FIELDS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]


def layout(record, label="main"):
    """The file's text for one record, as the program must write it."""
    def value(v):
        return ("true" if v else "false") if isinstance(v, bool) else str(v)
    lines = ["{", '  "%s": {' % label]
    lines += ['    "%s": %s%s' % (f, value(record[f]), "," if i < len(FIELDS) - 1 else "")
              for i, f in enumerate(FIELDS)]
    lines += ["  }", "}"]
    return "\n".join(lines)


def write_state(world, record_or_text):
    path = state_file(world)
    path.parent.mkdir(parents=True, exist_ok=True)
    text = record_or_text if isinstance(record_or_text, str) else layout(record_or_text)
    path.write_bytes(text.encode())
    return text


def read_record(world):
    """The one "main" record, after checking the exact written layout."""
    text = state_file(world).read_bytes().decode()
    data = json.loads(text)
    assert list(data) == ["main"], text
    record = data["main"]
    assert list(record) == FIELDS, text
    assert text == layout(record), "layout differs:\n" + text
    assert len(text.split("\n")) == 14 and not text.endswith("\n")
    return record


def frame_extents(world, wid):
    v = world.window_property(wid, "_NET_FRAME_EXTENTS")
    left, right, top, bottom = (int(n) for n in re.findall(r"-?\d+", v))
    return left, right, top, bottom


def outer_position(world, wid):
    """Top-left corner of the window manager's frame around the window."""
    x, y, _w, _h = world.geometry(wid)
    left, _right, top, _bottom = frame_extents(world, wid)
    return x - left, y - top


def inner_size(world, wid):
    return tuple(world.geometry(wid)[2:])


def maximized(world, wid):
    state = world.window_property(wid, "_NET_WM_STATE") or ""
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def start_shown(world, args=()):
    prog = world.start(list(args))
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    time.sleep(SETTLE)
    return prog, wid


def move_and_resize(world, wid, x, y, w, h):
    world.run(["xdotool", "windowsize", str(wid), str(w), str(h)], check=True)
    wait_for(lambda: inner_size(world, wid) == (w, h), 10, message="the new size")
    world.run(["xdotool", "windowmove", str(wid), str(x), str(y)], check=True)
    wait_for(lambda: outer_position(world, wid) == (x, y), 10,
             message="the frame at %d,%d (now %r)" % (x, y, outer_position(world, wid)))
    time.sleep(0.5)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=["TERM", "INT", "HUP"])
def test_first_run_writes_the_main_record_at_quit(world, sig):
    assert not state_file(world).exists()
    prog, wid = start_shown(world)
    assert not state_file(world).exists(), "nothing is written while the program runs"
    size, pos = inner_size(world, wid), outer_position(world, wid)
    quit_program(prog, sig)
    record = read_record(world)
    assert (record["width"], record["height"]) == size
    assert (record["x"], record["y"]) == pos
    assert (record["prev_x"], record["prev_y"]) == (0, 0)
    assert record["maximized"] is False and record["fullscreen"] is False
    assert record["visible"] is True and record["decorated"] is True
    # Written through a temporary file that does not stay behind.
    assert sorted(p.name for p in state_file(world).parent.iterdir()) == [".window-state.json"]


def test_a_moved_and_resized_window_comes_back_there_also_hidden(world):
    prog, wid = start_shown(world)
    first_pos = outer_position(world, wid)
    move_and_resize(world, wid, 150, 120, 700, 500)
    quit_program(prog)
    record = read_record(world)
    assert (record["width"], record["height"], record["x"], record["y"]) == (700, 500, 150, 120)
    assert (record["prev_x"], record["prev_y"]) == first_pos
    saved = state_file(world).read_bytes()

    # A normal start: the window is back at the same place and size.
    prog, wid = start_shown(world)
    assert inner_size(world, wid) == (700, 500)
    assert outer_position(world, wid) == (150, 120)
    quit_program(prog)
    assert state_file(world).read_bytes() == saved, "applying a record does not change it"

    # A login start: the geometry is applied to the window, which stays hidden.
    started = time.time()
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    wid = world.wait_window()
    time.sleep(SETTLE)
    assert not world.is_viewable(wid)
    # X reuses window ids across runs: only this run's map events count.
    assert not [e for e in world.map_events() if e["event"] == "map" and e["time"] >= started]
    assert inner_size(world, wid) == (700, 500)
    quit_program(prog)
    assert state_file(world).read_bytes() == saved


def test_a_maximised_window_comes_back_maximised_keeping_its_place_from_before(world):
    prog, wid = start_shown(world)
    move_and_resize(world, wid, 200, 150, 640, 500)
    world.run(["wmctrl", "-i", "-r", "0x%x" % wid, "-b", "add,maximized_vert,maximized_horz"], check=True)
    wait_for(lambda: maximized(world, wid), 10, message="the window maximised")
    wait_for(lambda: inner_size(world, wid)[0] > 1000, 10, message="the maximised size")
    time.sleep(0.5)
    max_pos = outer_position(world, wid)
    quit_program(prog)
    record = read_record(world)
    assert record["maximized"] is True
    assert (record["width"], record["height"]) == (640, 500), "the size from before the maximise"
    assert (record["prev_x"], record["prev_y"]) == (200, 150), "the place from before the maximise"
    assert (record["x"], record["y"]) == max_pos
    saved = state_file(world).read_bytes()

    prog, wid = start_shown(world)
    assert maximized(world, wid)
    assert inner_size(world, wid)[0] > 1000
    quit_program(prog)
    assert state_file(world).read_bytes() == saved

    # Un-maximised, the window goes back to the size and place from before.
    prog, wid = start_shown(world)
    world.run(["wmctrl", "-i", "-r", "0x%x" % wid, "-b", "remove,maximized_vert,maximized_horz"], check=True)
    wait_for(lambda: not maximized(world, wid) and inner_size(world, wid) == (640, 500), 10,
             message="the window back to 640x500")
    wait_for(lambda: outer_position(world, wid) == (200, 150), 10, message="the window back at 200,150")
    quit_program(prog)
    record = read_record(world)
    assert record["maximized"] is False
    assert (record["width"], record["height"], record["x"], record["y"]) == (640, 500, 200, 150)


def test_a_record_beyond_every_monitor_leaves_the_place_to_the_window_manager(world):
    write_state(world, {"width": 640, "height": 480, "x": 5000, "y": 4000, "prev_x": 0, "prev_y": 0,
                        "maximized": False, "visible": False, "decorated": True, "fullscreen": False})
    prog, wid = start_shown(world)
    assert inner_size(world, wid) == (640, 480)
    x, y = outer_position(world, wid)
    assert 0 <= x < 1280 and 0 <= y < 1024, (x, y)
    quit_program(prog)
    record = read_record(world)
    assert (record["width"], record["height"], record["x"], record["y"]) == (640, 480, x, y)
    assert record["visible"] is False, "a saved visible=false is written back unchanged"


@pytest.mark.parametrize("text", [
    "{ not json",
    '{"main": {"width": 700, "height": 500, "x": 10, "y": 10}}',
    '{"main": [700, 500, 10, 10, 0, 0, false, true, true, false]} trailing',
], ids=["malformed", "missing-fields", "trailing-text"])
def test_a_broken_file_is_ignored_then_replaced_at_quit(world, text):
    write_state(world, text)
    prog, wid = start_shown(world)
    assert inner_size(world, wid) != (700, 500), "nothing of the broken file was applied"
    assert state_file(world).read_bytes().decode() == text, "the broken file stays while the program runs"
    size, pos = inner_size(world, wid), outer_position(world, wid)
    quit_program(prog)
    record = read_record(world)
    assert (record["width"], record["height"], record["x"], record["y"]) == size + pos


def test_a_killed_program_leaves_the_previous_file_unchanged(world):
    text = write_state(world, {"width": 700, "height": 500, "x": 100, "y": 80, "prev_x": 3, "prev_y": 4,
                               "maximized": False, "visible": False, "decorated": True, "fullscreen": False})
    prog, wid = start_shown(world)
    assert inner_size(world, wid) == (700, 500)
    assert outer_position(world, wid) == (100, 80)
    assert world.is_viewable(wid), "a saved visible=false does not hide the window"
    move_and_resize(world, wid, 300, 200, 800, 600)
    prog.signal(signal.SIGKILL)
    assert prog.wait() == -signal.SIGKILL
    assert state_file(world).read_bytes().decode() == text
    assert sorted(p.name for p in state_file(world).parent.iterdir()) == [".window-state.json"]


def test_a_window_closed_to_the_tray_is_saved_as_it_was_at_the_close(world):
    prog, wid = start_shown(world)
    move_and_resize(world, wid, 250, 180, 720, 540)
    world.close_window(wid)
    wait_for(lambda: world.map_state(wid) == "IsUnMapped", 10, message="the window hidden")
    time.sleep(SETTLE)
    assert prog.running()
    quit_program(prog)
    record = read_record(world)
    assert (record["width"], record["height"], record["x"], record["y"]) == (720, 540, 250, 180)
    assert record["visible"] is True, "visibility is neither captured nor restored"


@pytest.mark.world(screen="2560x2048x24")
def test_the_record_is_in_physical_pixels_on_a_scaled_display(world):
    world.env["GDK_SCALE"] = "2"
    prog, wid = start_shown(world)
    move_and_resize(world, wid, 300, 200, 1000, 1100)
    quit_program(prog)
    record = read_record(world)
    assert (record["width"], record["height"], record["x"], record["y"]) == (1000, 1100, 300, 200)
    saved = state_file(world).read_bytes()

    prog, wid = start_shown(world)
    assert inner_size(world, wid) == (1000, 1100)
    assert outer_position(world, wid) == (300, 200)
    quit_program(prog)
    assert state_file(world).read_bytes() == saved


def drag_title_bar(world, wid, to_x, to_y):
    """Drags the window by its title bar with the pointer until the frame's
    top-left corner is at (to_x, to_y)."""
    from harness import x11
    fx, fy = outer_position(world, wid)
    _left, _right, top, _bottom = frame_extents(world, wid)
    grab_x, grab_y = fx + 60, fy + max(1, top // 2)
    x11.xdotool(world.env, "mousemove", str(grab_x), str(grab_y))
    time.sleep(0.2)
    x11.xdotool(world.env, "mousedown", "1")
    for step in range(1, 11):
        x11.xdotool(world.env, "mousemove", str(grab_x + (to_x - fx) * step // 10),
                    str(grab_y + (to_y - fy) * step // 10))
        time.sleep(0.03)
    x11.xdotool(world.env, "mouseup", "1")
    wait_for(lambda: outer_position(world, wid) == (to_x, to_y), 10,
             message="the frame at %d,%d (now %r)" % (to_x, to_y, outer_position(world, wid)))


def test_a_window_hidden_to_the_tray_comes_back_where_it_was(world):
    # openbox places a window anew at each map; the program asks for the
    # place it had.
    from harness.tray_host import TrayHost
    host = TrayHost(world)
    prog, wid = start_shown(world)
    host.wait_item()
    # Small enough for the screen: openbox keeps a window that is mapped
    # again inside the screen, whoever asks for the place.
    move_and_resize(world, wid, 40, 40, 700, 500)
    for round_, (x, y) in enumerate([(299, 135), (420, 260)]):
        drag_title_bar(world, wid, x, y)
        time.sleep(0.5)
        world.close_window(wid)
        wait_for(lambda: world.map_state(wid) == "IsUnMapped", 10, message="the window hidden")
        time.sleep(0.5)
        host.activate()
        wait_for(lambda: world.is_viewable(wid), 10, message="the window shown from the tray")
        time.sleep(SETTLE)
        assert outer_position(world, wid) == (x, y), "round %d" % round_
    quit_program(prog)
    record = read_record(world)
    assert (record["x"], record["y"]) == (420, 260)


def min_size(world, wid):
    """The minimum size the program asks of the window manager: 420x480
    logical pixels, so it shows the scale the program runs at."""
    hints = world.window_property(wid, "WM_NORMAL_HINTS") or ""
    m = re.search(r"minimum size: (\d+) by (\d+)", hints)
    assert m, hints
    return int(m.group(1)), int(m.group(2))


class Scale:
    """The scale a program started next runs at, given as GDK_SCALE or, as
    desktops like Xfce do, as the XSETTINGS Gdk/WindowScalingFactor of a
    settings daemon (xsettingsd) owning the screen's _XSETTINGS_S0."""

    def __init__(self, world, how):
        self.world, self.how, self.daemon = world, how, None

    def _owned(self):
        from Xlib import display
        d = display.Display(self.world.env["DISPLAY"])
        try:
            return d.get_selection_owner(d.intern_atom("_XSETTINGS_S0")) != 0
        finally:
            d.close()

    def set(self, n):
        if self.how == "GDK_SCALE":
            self.world.env["GDK_SCALE"] = str(n)
            return
        if self.daemon:
            self.daemon.terminate()
            self.daemon.wait(10)
            wait_for(lambda: not self._owned(), 10, message="the old settings daemon gone")
        conf = self.world.config_home / ("xsettingsd-%d.conf" % n)
        conf.write_text("Gdk/WindowScalingFactor %d\n" % n)
        self.daemon = self.world.spawn("xsettingsd-%d" % n, ["xsettingsd", "-c", str(conf)])
        wait_for(self._owned, 10, message="the settings daemon on the screen")


@pytest.mark.world(screen="2560x2048x24")
@pytest.mark.parametrize("how", ["GDK_SCALE", "XSETTINGS"])
def test_a_size_saved_at_scale_2_keeps_its_physical_size_at_scale_1_and_2(world, how):
    scale = Scale(world, how)
    scale.set(2)
    prog, wid = start_shown(world)
    # The first window's 1100x780 logical pixels, doubled: the scale is in effect.
    assert inner_size(world, wid) == (2200, 1560)
    move_and_resize(world, wid, 300, 200, 1100, 960)
    quit_program(prog)
    record = read_record(world)
    assert (record["width"], record["height"]) == (1100, 960)
    saved = state_file(world).read_bytes()

    for n in (1, 2, 1):
        scale.set(n)
        prog, wid = start_shown(world)
        assert min_size(world, wid) == (420 * n, 480 * n), "scale %d not in effect" % n
        assert inner_size(world, wid) == (1100, 960), "scale %d" % n
        assert outer_position(world, wid) == (300, 200), "scale %d" % n
        quit_program(prog)
        assert state_file(world).read_bytes() == saved, "scale %d" % n


def start_without_home(world):
    """The program with HOME and XDG_CONFIG_HOME unset, as a service or `env -u
    HOME` starts it. The password database it falls back to is a copy whose
    entry for this user names the world's home, bound over /etc/passwd in a
    mount namespace of the program's own, so that nothing reaches the real
    home folder."""
    if os.geteuid() != 0:
        pytest.skip("a private /etc/passwd needs root")
    uid = os.getuid()
    lines = []
    for line in Path("/etc/passwd").read_text().splitlines():
        fields = line.split(":")
        if len(fields) == 7 and fields[2] == str(uid):
            fields[5] = str(world.home)
        lines.append(":".join(fields))
    passwd = world.root / "passwd"
    passwd.write_text("\n".join(lines) + "\n")
    binary = os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary")
    prog = world.start(["--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                        'mount --bind "$0" /etc/passwd && exec "$@"', str(passwd), binary],
                       env_overrides={"HOME": None, "XDG_CONFIG_HOME": None}, binary="/usr/bin/unshare")
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    time.sleep(SETTLE)
    return prog, wid


def test_without_home_the_window_comes_back_where_it_was(world):
    saved = world.home / ".config" / "com.olvary.desktop" / ".window-state.json"
    prog, wid = start_without_home(world)
    move_and_resize(world, wid, 170, 130, 660, 480)
    quit_program(prog)
    assert saved.exists(), "the window state is kept below the account's home"
    assert not state_file(world).exists()

    prog, wid = start_without_home(world)
    assert inner_size(world, wid) == (660, 480)
    assert outer_position(world, wid) == (170, 130)
    quit_program(prog)
