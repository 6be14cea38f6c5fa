"""The web profile and the program's identity: what the web app stores
survives a restart (and a start through a renamed link), in the
application's own folders; the window class and icons."""

import json
import os
import time

import pytest

from harness import wait_for
from harness.pages import case_page, open_first
from harness.program import quit_program
from harness.world import REPO

pytestmark = pytest.mark.program

APP_ID = "com.olvary.desktop"

# Reports what the page found from the last run, then stores a lasting
# cookie, a session cookie, a local-storage value and an IndexedDB record.
STORE = """
(function () {
  var found = {cookie: document.cookie, stored: localStorage.getItem('olvary-kept')};
  document.cookie = 'kept=yes; Max-Age=86400; Path=/';
  document.cookie = 'session=yes; Path=/';
  localStorage.setItem('olvary-kept', 'yes');
  return new Promise(function (resolve, reject) {
    var open = indexedDB.open('olvary-test', 1);
    open.onupgradeneeded = function () { open.result.createObjectStore('kv'); };
    open.onerror = function () { reject(open.error); };
    open.onsuccess = function () {
      var db = open.result;
      var read = db.transaction('kv').objectStore('kv').get('kept');
      read.onsuccess = function () {
        found.indexed = read.result === undefined ? null : read.result;
        var tx = db.transaction('kv', 'readwrite');
        tx.objectStore('kv').put('yes', 'kept');
        tx.oncomplete = function () { db.close(); resolve(JSON.stringify(found)); };
        tx.onerror = function () { reject(tx.error); };
      };
    };
  });
})()
"""


def run_once(world, path, binary=None):
    """Starts the program on the store page, returns what the page found and
    the program; the program is still running."""
    started = time.time()
    open_first(world, path)
    prog = world.start(binary=binary)
    world.wait_window(viewable=True)
    case = world.wait_event("case", lambda e: e.get("name") == "store", after=started)
    assert case["ok"], case
    return json.loads(case["value"]), prog, started


def first_page_cookie(world, after):
    for r in world.served():
        if r["time"] > after and r["path"].split("?")[0] == "/app":
            return r["cookie"]
    raise AssertionError("no /app request after the start")


def test_cookies_and_storage_survive_a_restart_and_a_renamed_binary(world):
    path = world.add_fixture("store", case_page("store", STORE, "load"))

    found, prog, started = run_once(world, path)
    assert found == {"cookie": "", "stored": None, "indexed": None}
    assert first_page_cookie(world, started) == ""
    # Quit at once: what the page stored is not lost on the way out.
    quit_program(prog)

    found, prog, started = run_once(world, path)
    # The lasting cookie came back, the session cookie ended with the process.
    assert found == {"cookie": "kept=yes", "stored": "yes", "indexed": "yes"}
    assert first_page_cookie(world, started) == "kept=yes"
    quit_program(prog)

    data = world.data_home / APP_ID
    cache = world.cache_home / APP_ID
    assert (data / "cookies.sqlite").is_file()
    assert data.is_dir() and cache.is_dir()
    # Nothing named after the executable.
    for base in (world.data_home, world.cache_home):
        assert not (base / "olvary").exists(), base

    link = world.root / "todo-app"
    binary = os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary")
    os.symlink(os.path.abspath(binary), link)
    found, prog, started = run_once(world, path, binary=str(link))
    assert found == {"cookie": "kept=yes", "stored": "yes", "indexed": "yes"}
    wid = world.wait_window(viewable=True)
    assert world.window_property(wid, "WM_CLASS") == '"%s", "%s"' % (APP_ID, APP_ID)
    for base in (world.data_home, world.cache_home):
        assert not (base / "todo-app").exists(), base


FRAME = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
document.cookie = 'third=yes; Max-Age=86400; Path=/';
window['olvary' + 'Test'].send('frame-cookie', {cookie: document.cookie});
</script></body></html>"""


def test_a_frame_from_another_site_cannot_set_cookies(world):
    frame = world.add_fixture("cookie-frame", FRAME)
    page = world.add_fixture("cookie-top", "<!doctype html><html><head><meta charset='utf-8'></head><body>"
                             "<iframe src='%s%s'></iframe></body></html>" % (world.other_origin, frame))
    open_first(world, page)
    world.start()
    world.wait_window(viewable=True)
    event = world.wait_event("frame-cookie")
    assert event["host"].startswith("127.0.0.1")
    assert event["cookie"] == ""


def net_wm_icon_sizes(world, wid):
    from Xlib import X, display
    d = display.Display(world.display)
    try:
        win = d.create_resource_object("window", wid)
        prop = win.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType, sizehint=1 << 22)
        values = list(prop.value) if prop else []
    finally:
        d.close()
    sizes = []
    i = 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        sizes.append((w, h))
        i += 2 + w * h
    return sizes


def test_window_class_is_the_application_identifier_and_icons_come_in_several_sizes(world):
    world.start()
    wid = world.wait_window(viewable=True)
    assert world.window_property(wid, "WM_CLASS") == '"%s", "%s"' % (APP_ID, APP_ID)
    sizes = net_wm_icon_sizes(world, wid)
    assert sizes == [(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)]


def app_cookies(world, after):
    """The Cookie header of every /app request since `after`, in order."""
    return [r["cookie"] for r in world.served() if r["time"] > after and r["path"].split("?")[0] == "/app"]


def log_in_and_quit(world, user):
    """One run in which the dev web app logs `user` in (a lasting cookie set
    by the server); returns the run's stderr."""
    started = time.time()
    open_first(world, "/login?user=" + user)
    prog = world.start()
    world.wait_served("/login")
    wait_for(lambda: "login=" + user in app_cookies(world, started), 30, message="the login's cookie on /app")
    quit_program(prog)
    return prog.stderr_text()


@pytest.mark.parametrize("at", [0, 4096], ids=["header", "second-page"])
def test_a_damaged_cookie_store_costs_one_login(world, at):
    log_in_and_quit(world, "ann")
    data = world.data_home / APP_ID
    store = data / "cookies.sqlite"
    with open(store, "r+b") as f:
        f.seek(at)
        f.write(b"\xa5" * 64)

    # The damaged store is set aside with one line; this run starts logged out.
    started = time.time()
    open_first(world, "/login?user=bob")
    prog = world.start()
    wait_for(lambda: "login=bob" in app_cookies(world, started), 30, message="the new login's cookie on /app")
    assert app_cookies(world, started)[0] == ""
    quit_program(prog)
    lines = [l for l in prog.stderr_text().splitlines() if "cookie store" in l]
    assert len(lines) == 1 and "cookies.sqlite.broken" in lines[0], prog.stderr_text()
    assert (data / "cookies.sqlite.broken").is_file()

    # The run after keeps that login.
    started = time.time()
    prog = world.start()
    world.wait_load("/app", after=started)
    assert app_cookies(world, started)[0] == "login=bob"
    quit_program(prog)
    assert "cookie store" not in prog.stderr_text()


def profile_files(*folders):
    """Every file and folder below the given folders, the folders included."""
    found = []
    for top in folders:
        found.append(top)
        for parent, dirs, files in os.walk(top):
            found += [os.path.join(parent, n) for n in dirs + files]
    return [str(p) for p in found]


@pytest.mark.parametrize("left_open", [False, True], ids=["fresh", "left-open-by-an-older-build"])
def test_another_local_user_cannot_read_the_profile(world, left_open):
    from harness.other_user import readable_by_other
    data = world.data_home / APP_ID
    cache = world.cache_home / APP_ID
    if left_open:
        # An older build's folders: open to all, with a file each.
        for folder in (data, cache):
            folder.mkdir(mode=0o755)
            os.chmod(folder, 0o755)
            (folder / "left-over").write_text("old")
            os.chmod(folder / "left-over", 0o644)
    # The world's own folders are open to others: only the profile's modes
    # stand in the second user's way. A file beside the profile shows that.
    for folder in (world.root, world.data_home, world.cache_home):
        os.chmod(folder, 0o755)
    beside = world.data_home / "readable-by-all"
    beside.write_text("yes")
    os.chmod(beside, 0o644)

    path = world.add_fixture("store", case_page("store", STORE, "load"))
    umask = os.umask(0o022)
    try:
        _found, prog, _started = run_once(world, path)
    finally:
        os.umask(umask)
    quit_program(prog)

    files = profile_files(data, cache)
    assert str(data / "cookies.sqlite") in files
    # The page's responses are on disk too.
    assert any(os.path.isfile(f) for f in profile_files(cache)), files
    assert readable_by_other([beside] + files) == [str(beside)]
    for folder in (data, cache):
        assert os.stat(folder).st_mode & 0o7777 == 0o700, folder
