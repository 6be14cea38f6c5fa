"""Deep links in the real program: an olvary address on the command line of
the first start or of a later launch opens its page of the dev web app in the
main window, and the scheme registration lets the desktop hand olvary
addresses to the program."""

import configparser
import os
import shlex
import signal
import subprocess
import time

import pytest

from harness import wait_for
from harness.util import is_zombie, pids_with_env
from harness.world import MARKER

pytestmark = pytest.mark.program

SETTLE = 1.5
ENTRY_NAME = "com.olvary.desktop.desktop"


@pytest.fixture(autouse=True)
def page_without_router(world):
    """These tests follow a handed-over link to its page load: the web app's
    router would show /app?item=... in place (test_deep_link_hook.py)."""
    world.configure_app(router=False)


def entry_path(world):
    return world.data_home / "applications" / ENTRY_NAME


def registered(world):
    """The desktop entry exists and mimeapps.list names it the default."""
    mimeapps = world.config_home / "mimeapps.list"
    if not entry_path(world).exists() or not mimeapps.exists():
        return False
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.read_string(mimeapps.read_text())
    if not parser.has_section("Default Applications"):
        return False
    return parser.get("Default Applications", "x-scheme-handler/olvary", fallback="").split(";")[0] == ENTRY_NAME


def olvary_processes(world, binary):
    """Live processes of this world running the program's executable."""
    pids = []
    for pid in pids_with_env(MARKER, world.id):
        try:
            if os.readlink("/proc/%d/exe" % pid) == os.path.realpath(binary) and not is_zombie(pid):
                pids.append(pid)
        except OSError:
            pass
    return sorted(pids)


def page_paths(world):
    return [r["path"] for r in world.served() if not r["path"].startswith("/favicon")]


def test_first_start_with_a_deep_link_opens_app_then_the_page(world):
    prog = world.start(["olvary://lists/inbox?sort=due#top"])
    load = world.wait_load("/lists/inbox?sort=due")
    world.wait_window(viewable=True)
    # The fragment goes nowhere.
    assert load["href"] == world.base_url + "/lists/inbox?sort=due"
    time.sleep(SETTLE)
    # The window opens on /app and is sent on once that page has committed.
    paths = page_paths(world)
    assert paths == ["/app", "/lists/inbox?sort=due"]
    assert world.events("load")[-1]["href"] == world.base_url + "/lists/inbox?sort=due"
    assert prog.running()


@pytest.mark.parametrize("args", [
    ["olvary://item/abc", "extra"],
    ["extra", "olvary://item/abc"],
    ["olvary://item/abc", "olvary://settings/"],
], ids=["link-then-extra", "extra-then-link", "two-links"])
def test_start_with_a_deep_link_and_a_further_argument_opens_no_deep_link(world, args):
    prog = world.start(args)
    world.wait_load("/app")
    world.wait_window(viewable=True)
    wait_for(lambda: registered(world), 10, message="the scheme registration")
    time.sleep(SETTLE)
    assert page_paths(world) == ["/app"]
    assert prog.running()


@pytest.mark.parametrize("address,page", [
    ("olvary://item/x/y/", "/app?item=x%2Fy"),
    ("olvary://a/b//c", "/a/b/c"),
    ("OLVARY://Item/abc", "/Item/abc"),
    ("olvary://item/x*y-z._~", "/app?item=x*y-z._%7E"),
], ids=["item-path", "double-slash", "case", "form-serializer"])
def test_forwarded_deep_links_open_their_mapped_page(world, address, page):
    running = world.start(["--hidden"])
    world.wait_load("/app")
    later = world.start([address])
    assert later.wait(15) == 0
    load = world.wait_load(page, timeout=10)
    assert load["href"] == world.base_url + page
    world.wait_window(viewable=True, timeout=10)
    assert running.running()


def test_forwarded_address_of_another_scheme_opens_nothing_but_shows_the_window(world):
    running = world.start(["--hidden"])
    world.wait_load("/app")
    later = world.start(["other://item/abc"])
    assert later.wait(15) == 0
    world.wait_window(viewable=True, timeout=10)
    time.sleep(SETTLE)
    assert page_paths(world) == ["/app"]
    assert running.running()


def test_registration_is_a_desktop_entry_that_is_the_default_handler(world):
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    wait_for(lambda: registered(world), 10, message="the scheme registration")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read_string(entry_path(world).read_text())
    d = entry["Desktop Entry"]
    assert d["Type"] == "Application"
    assert d["Name"] == "olvary"
    assert d["MimeType"] == "x-scheme-handler/olvary;"
    assert d["NoDisplay"] == "true"
    assert d["Terminal"] == "false"
    # This very executable, then the address.
    exec_argv = shlex.split(d["Exec"])
    assert exec_argv == [prog.argv[0], "%u"]
    # The harness's own browser associations are kept.
    assert "x-scheme-handler/http=test-browser.desktop" in (world.config_home / "mimeapps.list").read_text()


def test_desktop_hands_an_olvary_address_to_the_running_copy(world):
    running = world.start(["--hidden"])
    world.wait_load("/app")
    wait_for(lambda: registered(world), 10, message="the scheme registration")
    out = world.run(["gio", "open", "olvary://settings/"])
    assert out.returncode == 0, out.stderr
    load = world.wait_load("/settings", timeout=15)
    assert load["href"] == world.base_url + "/settings"
    world.wait_window(viewable=True, timeout=10)
    assert running.running()
    # The copy that the desktop started handed over and ended: it loaded no
    # page of its own, and only the running copy is left.
    wait_for(lambda: olvary_processes(world, running.argv[0]) == [running.pid], 10,
             message="the desktop's copy to end")
    assert page_paths(world) == ["/app", "/settings"]


def test_xdg_open_without_a_detected_desktop_hands_an_address_over(world):
    """xdg-utils' generic mode runs the first word of Exec as it stands: the
    registration's Exec must not quote a path that needs no quotes."""
    running = world.start(["--hidden"])
    world.wait_load("/app")
    wait_for(lambda: registered(world), 10, message="the scheme registration")
    env = dict(world.env)
    env.pop("XDG_CURRENT_DESKTOP", None)
    env.pop("DESKTOP_SESSION", None)
    out = subprocess.run(["xdg-open", "olvary://settings/?via=xdg-open"], env=env, timeout=60,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    assert out.returncode == 0, out.stderr
    load = world.wait_load("/settings?via=xdg-open", timeout=15)
    assert load["href"] == world.base_url + "/settings?via=xdg-open"
    assert running.running()


def test_unchanged_entry_is_not_rewritten_and_a_changed_one_is_repaired(world):
    first = world.start(["--hidden"])
    world.wait_load("/app")
    wait_for(lambda: registered(world), 10, message="the scheme registration")
    path = entry_path(world)
    inode = path.stat().st_ino
    first.signal(signal.SIGTERM)
    assert first.wait(30) == 0

    # A start with the same executable leaves the file alone.
    world.reset_log()
    second = world.start(["--hidden"])
    world.wait_load("/app")
    time.sleep(SETTLE)
    assert path.stat().st_ino == inode
    second.signal(signal.SIGTERM)
    assert second.wait(30) == 0

    # A stale entry (another executable) and a lost default are put right.
    text = path.read_text()
    path.write_text(text.replace("Exec=", "Exec=/nonexistent/old-olvary %u\nX-Old-Exec="))
    (world.config_home / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/olvary=test-browser.desktop\n")
    third = world.start(["--hidden"])
    world.wait_load("/app")
    wait_for(lambda: registered(world) and path.read_text() == text, 10,
             message="the registration to be repaired")
    assert third.running()
