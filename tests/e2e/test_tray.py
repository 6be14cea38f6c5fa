"""The tray icon and its menu, seen from a test tray host on the private bus:
the item's properties and image, the menu layout, clicks on the icon, the
menu's items, start at login, a hidden start and the fallback without a
StatusNotifierWatcher."""

import os
import re
import time
from pathlib import Path

import pytest

from harness import wait_for
from harness.program import SETTLE
from harness.tray_host import TrayHost
from harness.util import kill_group
from harness.world import REPO

pytestmark = pytest.mark.program


ELLIPSIS = "\u2026"
MENU = [
    ("label", "Open olvary"),
    ("label", "Add an item" + ELLIPSIS),
    ("separator", None),
    ("label", "Start at login"),
    ("separator", None),
    ("label", "Quit olvary"),
]


def autostart_file(world):
    return Path(world.config_home) / "autostart" / "olvary.desktop"


def desktop_keys(path):
    keys = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if "=" in line and not line.startswith("#") and not line.startswith("["):
            k, _, v = line.partition("=")
            keys[k.strip()] = v.strip()
    return keys


def login_mark(host):
    return host.item_props("Start at login").get("toggle-state")


def start_with_tray(world, args=(), **kw):
    host = TrayHost(world)
    prog = world.start(list(args), **kw)
    host.wait_item()
    return host, prog


def shipped_tray_rgba():
    """The tray image as shipped, RGBA rows without padding."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    png = GdkPixbuf.Pixbuf.new_from_file(str(REPO / "assets" / "tray-icon.png"))
    assert png.get_has_alpha() and png.get_n_channels() == 4
    pixels, stride = png.get_pixels(), png.get_rowstride()
    return b"".join(pixels[y * stride:y * stride + png.get_width() * 4] for y in range(png.get_height()))


def relative_luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((relative_luminance(a), relative_luminance(b)))
    return (lb + 0.05) / (la + 0.05)


PANELS = {"dark panel #353535": (0x35, 0x35, 0x35), "light panel #f0f0f0": (0xF0, 0xF0, 0xF0)}


def test_tray_image_stands_out_on_dark_and_light_panels(world):
    # The image the item really sends (the XEmbed icon is made from the same
    # decoded pixels). Its foreground: the colour covering most of the
    # pixels that are at least half opaque.
    host, prog = start_with_tray(world)
    (width, height, data), = host.properties()["IconPixmap"]
    argb = bytes(data)
    counts = {}
    for i in range(0, len(argb), 4):
        if argb[i] >= 128:
            colour = tuple(argb[i + 1:i + 4])
            counts[colour] = counts.get(colour, 0) + 1
    assert counts, "no opaque pixel"
    foreground = max(counts, key=counts.get)
    figures = {name: round(contrast(foreground, panel), 2) for name, panel in PANELS.items()}
    print("tray foreground #%02x%02x%02x:" % foreground, figures)
    for name, ratio in figures.items():
        assert ratio >= 3.0, (name, figures)
    # Every opaque pixel, not only the dominant colour, clears the bar.
    for colour in counts:
        for name, panel in PANELS.items():
            assert contrast(colour, panel) >= 3.0, (colour, name)


def lookup_icon(world, theme_dir, name):
    """What a GTK host finds for `name` with the item's theme folder in front
    of the system's (which has hicolor's index)."""
    from harness.world import PYTHON
    script = (
        "import sys, gi\n"
        "gi.require_version('Gtk', '3.0')\n"
        "from gi.repository import Gtk\n"
        "Gtk.init([])\n"
        "t = Gtk.IconTheme.new()\n"
        "t.set_custom_theme('hicolor')\n"
        "t.set_search_path([sys.argv[1], '/usr/share/icons'])\n"
        "i = t.lookup_icon(sys.argv[2], 16, 0)\n"
        "print(i.get_filename() if i else '')\n")
    r = world.run([PYTHON, "-c", script, str(theme_dir), name])
    assert r.returncode == 0, r.stderr
    return Path(r.stdout.strip())


def test_item_names_the_installed_icon_and_the_build_trees_theme_folder(world):
    # Hosts that look icons up by name (and recolour symbolic ones) get the
    # application icon; an uninstalled build points them at its own folder,
    # where the symbolic variant is found through an ordinary theme lookup.
    host, prog = start_with_tray(world)
    props = host.properties()
    assert props["IconName"] == "com.olvary.desktop"
    theme_dir = Path(props["IconThemePath"])
    assert theme_dir == Path(prog.argv[0]).resolve().parent / "icons"
    # The coloured icon at the size asked for, the symbolic one as drawn.
    assert lookup_icon(world, theme_dir, "com.olvary.desktop") == \
        theme_dir / "hicolor" / "16x16" / "apps" / "com.olvary.desktop.png"
    assert lookup_icon(world, theme_dir, "com.olvary.desktop-symbolic") == \
        theme_dir / "hicolor" / "symbolic" / "apps" / "com.olvary.desktop-symbolic.svg"
    assert prog.running()


def test_item_properties_image_and_menu_layout(world):
    host, prog = start_with_tray(world)
    props = host.properties()
    assert props["Title"] == "olvary"
    assert props["Id"] == "olvary"
    assert props["Category"] == "ApplicationStatus"
    assert props["Status"] == "Active"
    assert props["ToolTip"] == ("", [], "olvary", "")
    assert props["ItemIsMenu"] is False
    assert host.raw_property("Menu").get_type_string() == "o"

    # One 44x44 image, ARGB in network byte order, pixel for pixel the PNG
    # asset (colour and alpha).
    (width, height, data), = props["IconPixmap"]
    assert (width, height) == (44, 44)
    assert len(data) == 44 * 44 * 4
    argb = bytes(data)
    rgba = shipped_tray_rgba()
    assert [argb[i + 1:i + 4] + argb[i:i + 1] for i in range(0, len(argb), 4)] == \
        [rgba[i:i + 4] for i in range(0, len(rgba), 4)]
    alphas = rgba[3::4]
    assert 0 in alphas and 255 in alphas  # a shape, not a flat square

    layout = host.layout()
    got = [("separator", None) if p.get("type") == "separator" else ("label", p.get("label")) for _, p in layout]
    assert got == MENU
    for _, p in layout:
        assert p.get("enabled", True) is True
        assert p.get("visible", True) is True
    add = host.item_props("Add an item" + ELLIPSIS)
    assert add["shortcut"] == [["Control", "Shift", "space"]]
    login = host.item_props("Start at login")
    assert login["toggle-type"] == "checkmark"
    assert login["toggle-state"] == 0
    for label in ("Open olvary", "Quit olvary"):
        assert "toggle-type" not in host.item_props(label)
        assert "shortcut" not in host.item_props(label)
    assert prog.running()


@pytest.mark.parametrize("how", ["hidden-start", "closed", "minimized"])
@pytest.mark.parametrize("click", ["icon", "open-item"])
def test_left_click_and_open_item_show_restore_and_focus_the_window(world, how, click):
    from harness import x11
    host, prog = start_with_tray(world, ["--hidden"] if how == "hidden-start" else [])
    world.wait_load("/app")
    if how == "hidden-start":
        wid = world.wait_window()
    else:
        wid = world.wait_window(viewable=True)
        if how == "closed":
            world.close_window(wid)
            wait_for(lambda: not world.is_viewable(wid), 10, message="the closed window to hide")
        else:
            world.minimize(wid)
            wait_for(lambda: "_NET_WM_STATE_HIDDEN" in x11.wm_state(world.env, wid), 10,
                     message="the window to be minimised")
    if click == "icon":
        host.activate(5, 5)
    else:
        host.click_menu("Open olvary")
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
    assert "_NET_WM_STATE_HIDDEN" not in x11.wm_state(world.env, wid)
    assert world.windows() == [wid]
    assert prog.running()


def test_other_clicks_on_the_icon_leave_the_window_alone(world):
    host, prog = start_with_tray(world, ["--hidden"])
    world.wait_load("/app")
    wid = world.wait_window()
    host.context_menu(5, 5)
    host.secondary_activate(5, 5)
    host.scroll(3, "vertical")
    time.sleep(SETTLE)
    assert world.ever_mapped("olvary") == []
    assert not world.is_viewable(wid)
    # The same item still answers the left click.
    host.activate(5, 5)
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    assert prog.running()


def test_right_click_leaves_a_visible_window_where_it_is(world):
    host, prog = start_with_tray(world)
    wid = world.wait_window(viewable=True)
    before = world.geometry(wid)
    host.context_menu(5, 5)
    time.sleep(SETTLE)
    assert world.is_viewable(wid)
    assert world.geometry(wid) == before
    assert prog.running()


SWITCHED_OFF = {
    "hidden": "Hidden=true\n",
    "gnome-disabled": "X-GNOME-Autostart-enabled=false\n",
}


@pytest.mark.parametrize("initial", ["absent", "hidden", "gnome-disabled"])
def test_start_at_login_toggles_the_entry_and_the_mark(world, initial):
    path = autostart_file(world)
    if initial != "absent":
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("[Desktop Entry]\nType=Application\nName=olvary\nExec=/somewhere/else/olvary --hidden\n"
                        + SWITCHED_OFF[initial])
    host, prog = start_with_tray(world)
    binary = prog.argv[0]
    assert login_mark(host) == 0

    host.click_menu("Start at login")
    wait_for(lambda: login_mark(host) == 1, 10, message="the check mark")
    keys = desktop_keys(path)
    assert keys.get("Hidden", "false") != "true"
    assert keys.get("X-GNOME-Autostart-enabled", "true") != "false"
    assert keys["Exec"].endswith(" --hidden")
    assert os.path.realpath(binary) in keys["Exec"]

    host.click_menu("Start at login")
    wait_for(lambda: login_mark(host) == 0, 10, message="the check mark to go")
    assert not path.exists()
    assert prog.running()


def test_mark_follows_the_entry_not_the_menu(world):
    """A change made outside the program is not shown until the next click,
    and that click acts on the entry as it is then."""
    host, prog = start_with_tray(world)
    path = autostart_file(world)
    host.click_menu("Start at login")
    wait_for(lambda: login_mark(host) == 1, 10, message="the check mark")
    # The user switches the entry off in the desktop's settings.
    path.write_text(path.read_text(encoding="utf-8") + "Hidden=true\n")
    time.sleep(SETTLE)
    assert login_mark(host) == 1
    host.click_menu("Start at login")
    wait_for(lambda: desktop_keys(path).get("Hidden") != "true", 10, message="the entry switched on again")
    time.sleep(SETTLE)
    assert login_mark(host) == 1
    assert prog.running()


@pytest.mark.parametrize("entry", [None, "enabled", "hidden"])
def test_hidden_start_shows_only_the_tray_item_with_the_login_mark(world, entry):
    path = autostart_file(world)
    if entry is not None:
        path.parent.mkdir(parents=True, exist_ok=True)
        text = "[Desktop Entry]\nType=Application\nName=olvary\nExec=olvary --hidden\n"
        if entry == "hidden":
            text += "Hidden=true\n"
        path.write_text(text)
    host, prog = start_with_tray(world, ["--hidden"])
    world.wait_load("/app")
    time.sleep(SETTLE)
    assert world.ever_mapped("olvary") == []
    assert login_mark(host) == (1 if entry == "enabled" else 0)
    assert prog.running()


def test_quit_item_ends_the_program_with_status_0(world):
    host, prog = start_with_tray(world)
    world.wait_window(viewable=True)
    host.click_menu("Quit olvary")
    assert prog.wait(15) == 0
    # The normal exit path ran: the window state was saved on the way out.
    assert (Path(world.config_home) / "com.olvary.desktop" / ".window-state.json").exists()
    assert "Failed" not in prog.stderr_text()


def test_without_a_watcher_start_up_succeeds_and_a_later_watcher_gets_the_item(world):
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    time.sleep(SETTLE)
    assert prog.running()
    assert prog.stderr_text() == ""
    host = TrayHost(world, start_watcher=False)
    host.start_watcher()
    host.wait_item()
    assert host.properties()["Title"] == "olvary"
    # The tray restarts (a new watcher after the old one went away): the item
    # registers with the new one too.
    kill_group(host.proc)
    again = TrayHost(world)
    again.wait_item()
    wid = world.wait_window()
    again.activate()
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    assert prog.running()


def start_xembed_tray(world):
    import json
    import subprocess
    from harness.world import HERE, PYTHON
    log = world.logs / "xembed-tray.jsonl"
    log.touch()
    proc = world.spawn("xembed-tray", [PYTHON, str(HERE / "xembed_tray.py"), str(log)], stdout=subprocess.PIPE)
    assert proc.stdout.readline().strip() == b"ready"

    def live_icon():
        docks = [json.loads(l) for l in log.read_text(encoding="utf-8").splitlines() if l.strip()]
        return [d for d in docks if world.map_state(d["dock"]) == "IsViewable"]
    return live_icon


def click_at(world, x, y, button=1):
    # Without --sync: the pointer may already be there, and then --sync waits
    # for a motion that never comes.
    from harness import x11
    x11.xdotool(world.env, "mousemove", str(x), str(y), "click", str(button))


@pytest.mark.parametrize("bus", ["no-watcher", "no-session-bus"])
def test_without_a_watcher_the_xembed_icon_has_the_same_clicks_and_menu(world, bus):
    live_icon = start_xembed_tray(world)
    env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=%s" % (world.root / "no-bus")} if bus == "no-session-bus" else {}
    prog = world.start(["--hidden"], env_overrides=env)
    world.wait_load("/app")
    wid = world.wait_window()
    icon = wait_for(live_icon, 20, message="the XEmbed icon to dock")[-1]
    x, y, w, h = world.geometry(icon["dock"])
    # Right click: the menu opens and the window stays hidden.
    t = time.time()
    click_at(world, x + w // 2, y + h // 2, 3)
    world.wait_popup(after=t)
    world.key("Escape")
    time.sleep(SETTLE)
    # (The icon and the menu are windows of their own, also named olvary.)
    assert wid not in world.ever_mapped("olvary")
    assert not world.is_viewable(wid)
    # Left click shows and focuses the window.
    click_at(world, x + w // 2, y + h // 2)
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
    # The menu's last entry is "Quit olvary".
    t = time.time()
    click_at(world, x + w // 2, y + h // 2, 3)
    world.wait_popup(after=t)
    world.key("Up")
    world.key("Return")
    assert prog.wait(15) == 0
    err = prog.stderr_text()
    assert "Failed" not in err and "CRITICAL" not in err and "WARNING" not in err, err


def test_close_hides_the_window_while_the_xembed_icon_is_docked(world):
    # A system tray that docks the XEmbed icon counts as a tray: closing hides
    # the window rather than minimising it.
    from harness import x11
    live_icon = start_xembed_tray(world)
    prog = world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load("/app")
    wait_for(live_icon, 20, message="the XEmbed icon to dock")
    time.sleep(0.5)
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    time.sleep(SETTLE)
    assert "Iconic" not in (world.window_property(wid, "WM_STATE") or "")
    assert "_NET_WM_STATE_HIDDEN" not in x11.wm_state(world.env, wid)
    assert prog.running()
