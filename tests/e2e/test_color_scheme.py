"""The page is dark when the desktop prefers dark: the settings portal's
appearance color-scheme (read at start and followed while running), and else
GNOME's color-scheme key. The page reports matchMedia('(prefers-color-scheme:
dark)') at load and on every change."""

import os
import signal
import subprocess
import time

import pytest

from harness.pages import open_first
from harness.world import HERE, PYTHON

pytestmark = pytest.mark.program

SCHEME_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>scheme</title></head>
<body><p>scheme</p><script>
window.addEventListener('load', function () {
  // Spelled apart: the dev web app adds its report script only to pages that do not name it.
  var report = window['olvary' + 'Test'].send;
  var m = matchMedia('(prefers-color-scheme: dark)');
  report('scheme', {dark: m.matches, on: 'load'});
  m.addEventListener('change', function () { report('scheme', {dark: m.matches, on: 'change'}); });
});
</script></body></html>"""


def gnome_keyfile(world, value):
    """GNOME's interface color-scheme through GSettings' keyfile backend."""
    path = world.config_home / "glib-2.0" / "settings" / "keyfile"
    path.parent.mkdir(parents=True, exist_ok=True)
    text = "[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" % value if value else ""
    # Replaced whole, as an editor would, so that the backend sees one change.
    tmp = path.with_suffix(".new")
    tmp.write_text(text)
    os.replace(tmp, path)


def settings_portal(world, *args):
    portal = world.spawn("settings-portal", [PYTHON, str(HERE / "settings_portal.py")] + list(args),
                         stdout=subprocess.PIPE)
    assert portal.stdout.readline().strip() == b"ready"
    return portal


def start_on_scheme_page(world):
    path = world.add_fixture("scheme", SCHEME_PAGE)
    open_first(world, path)
    started = time.time()
    prog = world.start([], env_overrides={"GSETTINGS_BACKEND": "keyfile"})
    world.wait_window(viewable=True)
    world.wait_event("scheme", lambda e: e.get("on") == "load", after=started)
    return prog, started


def page_becomes(world, dark, after):
    """The page reports `dark` (at load or through a change after `after`),
    and that is still its latest report: a portal's answer may come just
    after the load."""
    world.wait_event("scheme", lambda e: e["dark"] is dark, after=after)
    latest = [e for e in world.events("scheme") if e.get("received", 0) > after][-1]
    assert latest["dark"] is dark


def test_gnomes_key_makes_the_page_dark_without_a_portal(world):
    gnome_keyfile(world, "prefer-dark")
    _, started = start_on_scheme_page(world)
    page_becomes(world, True, started)


def test_a_change_of_gnomes_key_reaches_the_running_page(world):
    gnome_keyfile(world, "default")
    _, started = start_on_scheme_page(world)
    page_becomes(world, False, started)
    for value, dark in (("prefer-dark", True), ("prefer-light", False)):
        changed = time.time()
        gnome_keyfile(world, value)
        event = world.wait_event("scheme", lambda e: e.get("on") == "change", after=changed)
        assert event["dark"] is dark


@pytest.mark.parametrize("portal_value, gnome", [
    # The portal's dark wins over GNOME's light.
    (1, "prefer-light"),
    # No preference from the portal: GNOME's key.
    (0, "prefer-dark"),
])
def test_the_portal_or_else_gnomes_key_makes_the_page_dark(world, portal_value, gnome):
    settings_portal(world, "--color-scheme", str(portal_value))
    gnome_keyfile(world, gnome)
    _, started = start_on_scheme_page(world)
    page_becomes(world, True, started)


def test_the_portals_setting_changed_flips_the_running_page_both_ways(world):
    # The portal's light wins over GNOME's dark, until the portal changes.
    portal = settings_portal(world, "--color-scheme", "2")
    gnome_keyfile(world, "prefer-dark")
    _, started = start_on_scheme_page(world)
    page_becomes(world, False, started)
    for sig, dark in ((signal.SIGUSR1, True), (signal.SIGUSR2, False)):
        changed = time.time()
        portal.send_signal(sig)
        event = world.wait_event("scheme", lambda e: e.get("on") == "change", after=changed)
        assert event["dark"] is dark
