"""The web content process runs confined by bubblewrap, and the program runs
without the confinement, saying so once, where bubblewrap cannot start."""

import os
import shutil
import time

import pytest

from harness import wait_for
from harness.pages import case_page, open_first
from harness.util import descendants, web_content_processes
from harness.world import REPO

pytestmark = pytest.mark.program


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def mount_ns(pid):
    return os.readlink("/proc/%d/ns/mnt" % pid)


def page_with_a_link_and_a_notify():
    return case_page("works", "__OLVARY_DESKTOP__.notify('From the page', 'ok')", trigger="hidden",
                     body='<a id="out" href="http://other.invalid/out">out</a>')


def check_the_page_works(world, prog, wid, path):
    """A link goes to the browser, notify shows its notification, quick-add
    brings the window back on /app with the add box focused."""
    load = world.wait_load(path)
    x, y, _w, _h = world.geometry(wid)
    left, top, width, height = load["rects"]["out"]
    world.click(x + left + min(width / 2, 10), y + top + height / 2)
    assert world.wait_browser(1) == ["http://other.invalid/out"]
    world.close_window(wid)
    result = world.wait_event("case", lambda e: e.get("name") == "works")
    assert result["ok"] and result["value"] is None
    assert [n["summary"] for n in world.wait_notifications(1)] == ["From the page"]
    since = time.time()
    world.key("ctrl+shift+space")
    focus = world.wait_event("focus", lambda e: e.get("active"), timeout=20, after=since)
    assert focus["href"].startswith(world.base_url + "/app")
    assert world.is_viewable(wid)


def test_the_web_process_runs_in_its_own_mount_namespace(world):
    path = world.add_fixture("sandboxed", page_with_a_link_and_a_notify())
    open_first(world, path)
    prog = world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load(path)
    web = web_content_processes(prog.pid)
    assert web, "no web process under the program"
    for pid in web:
        assert mount_ns(pid) != mount_ns(prog.pid)
        # Started through bubblewrap.
        parents = [p for p in descendants(prog.pid) if pid in descendants(p)]
        assert any(cmdline(p)[0].endswith(b"bwrap") for p in parents), [cmdline(p)[:2] for p in parents]
    check_the_page_works(world, prog, wid, path)
    assert prog.stderr_text() == ""


FAILING_BWRAP = """#!/bin/sh
echo "bwrap: No permissions to create new namespace" >&2
exit 1
"""


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("unshare"),
                    reason="hiding bubblewrap from the program needs a private mount namespace (root)")
@pytest.mark.parametrize("how", ["missing", "failing"])
def test_without_a_working_bubblewrap_the_program_says_so_once_and_runs(world, how):
    if how == "missing":
        stand_in = "/dev/null"
        said = "olvary: web content runs without a sandbox: /usr/bin/bwrap is not an executable file"
    else:
        stand_in = str(world.root / "bwrap")
        with open(stand_in, "w") as f:
            f.write(FAILING_BWRAP)
        os.chmod(stand_in, 0o755)
        said = ("olvary: web content runs without a sandbox: /usr/bin/bwrap failed: "
                "bwrap: No permissions to create new namespace")
    # The program alone sees the stand-in, in a mount namespace of its own.
    wrapper = world.root / "without-bwrap"
    wrapper.write_text('#!/bin/sh\nexec unshare -m --propagation private sh -c '
                       '\'mount --bind "$0" /usr/bin/bwrap && exec "$@"\' "%s" "%s" "$@"\n'
                       % (stand_in, os.path.abspath(os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary"))))
    wrapper.chmod(0o755)
    path = world.add_fixture("unsandboxed", page_with_a_link_and_a_notify())
    open_first(world, path)
    prog = world.start(binary=str(wrapper))
    wid = world.wait_window(viewable=True)
    world.wait_load(path)
    wait_for(lambda: web_content_processes(prog.pid), 10, message="the web process")
    for pid in web_content_processes(prog.pid):
        assert mount_ns(pid) == mount_ns(prog.pid)
    check_the_page_works(world, prog, wid, path)
    assert prog.stderr_text().splitlines() == [said]


def seen_by(pid, path):
    """Whether path exists in the file system as the process sees it."""
    return os.path.lexists("/proc/%d/root%s" % (pid, path))


@pytest.mark.parametrize("runtime_dir", [True, False], ids=["XDG_RUNTIME_DIR", "no-XDG_RUNTIME_DIR"])
def test_the_web_process_cannot_reach_the_instance_socket(world, runtime_dir):
    env = None if runtime_dir else {"XDG_RUNTIME_DIR": None}
    place = (world.runtime_dir if runtime_dir else world.state_home) / "com.olvary.desktop"
    prog = world.start(["--hidden"], env_overrides=env)
    world.wait_load("/app")
    assert os.path.exists(place / "instance.sock")
    web = wait_for(lambda: web_content_processes(prog.pid), 10, message="the web process")
    for pid in web:
        # The sandbox is given the cache folder; the guard's folder is not in it.
        assert seen_by(pid, world.cache_home / "com.olvary.desktop")
        assert not seen_by(pid, place)
        assert not seen_by(pid, place / "instance.sock")
