"""The usual keys, pressed with xdotool in the real program, against pages
that report what they see: reload, zoom (kept across restarts), back and
forward, the find bar, Ctrl+W and Ctrl+Q."""

import json
import signal
import subprocess
import time

import pytest

from harness import program, wait_for, x11
from harness.program import SETTLE
from harness.tray_host import TrayHost

pytestmark = pytest.mark.program

APP_ID = "com.olvary.desktop"

# Reports the CSS width of the viewport at load and after each resize (a
# zoom changes it), every showing of the page (also from the back-forward
# cache), key presses that reach the page, and where the selection is.
WATCH = """
<script>
(function () {
  function send(kind, data) { window['olvary' + 'Test'].send(kind, data); }
  window.addEventListener('load', function () { send('width', {w: window.innerWidth}); });
  window.addEventListener('resize', function () { send('width', {w: window.innerWidth}); });
  window.addEventListener('pageshow', function (e) { send('shown', {persisted: e.persisted}); });
  document.addEventListener('keydown', function (e) { send('page-key', {key: e.key}); });
  document.addEventListener('selectionchange', function () {
    var s = document.getSelection();
    var node = s && s.anchorNode;
    var el = node && (node.nodeType === 1 ? node : node.parentElement);
    if (el && el.id) send('selected', {id: el.id, text: String(s)});
  });
})();
</script>
"""


def page(title, body=""):
    return ("<!doctype html><html lang='en'><head><meta charset='utf-8'><title>%s</title></head>"
            "<body><h1 id='title'>%s</h1>%s%s</body></html>" % (title, title, body, WATCH))


def start_on(world, path, args=()):
    prog, wid, _load = program.start_on(world, path, args, activate=True)
    return prog, wid


def events_after(world, kind, t, path=None):
    return [e for e in world.events(kind) if e["received"] > t and (path is None or path in e["href"])]


def wait_new(world, kind, t, path=None, pred=None, timeout=15):
    def find():
        evs = [e for e in events_after(world, kind, t, path) if pred is None or pred(e)]
        return evs[-1] if evs else None
    return wait_for(find, timeout, message="a %s event" % kind)


def settings(world):
    return json.loads((world.config_home / APP_ID / "settings.json").read_text())


def test_reload_keys_load_the_page_again_with_shift_past_the_cache(world):
    path = world.add_fixture("reload", page("reload"))
    start_on(world, path)
    for keys, bypass in (("ctrl+r", False), ("F5", False), ("shift+F5", True), ("ctrl+shift+r", True)):
        t = time.time()
        world.key(keys)
        wait_new(world, "load", t, path)
        req = [r for r in world.served() if r["time"] > t and r["path"].split("?")[0] == path][0]
        no_cache = "no-cache" in req["cache_control"] or "no-cache" in req["pragma"]
        assert no_cache == bypass, (keys, req)


def test_zoom_keys_change_the_page_zoom_and_the_level_is_kept_across_restarts(world):
    path = world.add_fixture("zoom", page("zoom"))
    t0 = time.time()
    prog, wid = start_on(world, path)
    base = wait_new(world, "width", t0, path)["w"]

    def zoomed(keys, level):
        t = time.time()
        world.key(keys)
        want = base / level
        got = wait_new(world, "width", t, path, lambda e: abs(e["w"] - want) <= 2)
        assert abs(got["w"] - want) <= 2, (keys, got, want)
        wait_for(lambda: abs(settings(world)["zoom"] - level) < 1e-9, 10, message="zoom %s saved" % level)

    zoomed("ctrl+plus", 1.1)
    zoomed("ctrl+plus", 1.25)
    zoomed("ctrl+minus", 1.1)
    zoomed("ctrl+plus", 1.25)

    # Ctrl+Q leaves through the exit path: status 0 and the window state saved.
    world.key("ctrl+q")
    assert prog.wait(30) == 0
    state = (world.config_home / APP_ID / ".window-state.json").read_text()
    assert state.startswith('{\n  "main": {\n    "width": ') and state.endswith("\n  }\n}")

    t1 = time.time()
    prog, wid = start_on(world, path)
    first = wait_new(world, "width", t1, path)
    assert abs(first["w"] - base / 1.25) <= 2, (first, base)

    t = time.time()
    world.key("ctrl+0")
    wait_new(world, "width", t, path, lambda e: abs(e["w"] - base) <= 2)
    wait_for(lambda: settings(world)["zoom"] == 1.0, 10, message="zoom 1.0 saved")


def test_a_broken_settings_file_gives_the_default_zoom_and_is_kept(world):
    folder = world.config_home / APP_ID
    folder.mkdir(parents=True)
    (folder / "settings.json").write_text('{"zoom": 2.0,')
    path = world.add_fixture("zoom", page("zoom"))
    t0 = time.time()
    prog, wid = start_on(world, path)
    assert "settings.json" in prog.stderr_text()
    base = wait_new(world, "width", t0, path)["w"]
    t = time.time()
    world.key("ctrl+plus")
    wait_new(world, "width", t, path, lambda e: abs(e["w"] - base / 1.1) <= 2)
    wait_for(lambda: settings(world)["zoom"] == 1.1, 10, message="zoom 1.1 saved")
    assert (folder / "settings.json.broken").read_text() == '{"zoom": 2.0,'
    assert not (folder / ".window-state.json").exists()


def test_alt_left_and_alt_right_go_back_and_forward(world):
    second = world.add_fixture("second", page("second"))
    first = world.add_fixture("first", page(
        "first", "<a id='next' href='%s'>next</a>"
                 "<script>if (!sessionStorage.getItem('went')) { sessionStorage.setItem('went', '1');"
                 " setTimeout(function () { location.assign('%s'); }, 300); }</script>" % (second, second)))
    start_on(world, first)
    world.wait_load(second)
    t = time.time()
    world.key("alt+Left")
    wait_new(world, "shown", t, first)
    t = time.time()
    world.key("alt+Right")
    wait_new(world, "shown", t, second)


FIND_BODY = ("<p id='one'>a needle here</p><div style='height:4000px'></div>"
             "<p id='two'>another needle there</p><div style='height:4000px'></div>")


def test_find_bar_moves_between_matches_and_escape_closes_it(world):
    path = world.add_fixture("find", page("find", FIND_BODY))
    start_on(world, path)
    t = time.time()
    world.key("ctrl+f")
    x11.xdotool(world.env, "type", "--delay", "60", "needle")
    wait_new(world, "selected", t, path, lambda e: e["id"] == "one" and e["text"].lower() == "needle")
    # The letters went to the find bar, not to the page (which sees only the
    # Control key going down before Ctrl+F is taken).
    assert [e["key"] for e in events_after(world, "page-key", t)] in ([], ["Control"])

    t = time.time()
    world.key("Return")
    wait_new(world, "selected", t, path, lambda e: e["id"] == "two")
    t = time.time()
    world.key("shift+Return")
    wait_new(world, "selected", t, path, lambda e: e["id"] == "one")
    t = time.time()
    world.key("Return")
    wait_new(world, "selected", t, path, lambda e: e["id"] == "two")

    # Escape closes the bar and gives the keys back to the page (on a busy
    # machine the focus may take a moment to get there).
    world.key("Escape")
    t = time.time()
    for _ in range(5):
        world.key("x")
        try:
            wait_new(world, "page-key", t, path, lambda e: e["key"] == "x", timeout=3)
            break
        except AssertionError:
            continue
    else:
        raise AssertionError("the page never got a key after Escape")


def wm_state_name(world, wid):
    return world.window_property(wid, "WM_STATE") or ""


def test_ctrl_w_closes_like_the_close_button(world):
    # No tray anywhere: the window is minimised, so it can still be reached.
    path = world.add_fixture("close", page("close"))
    prog, wid = start_on(world, path)
    world.key("ctrl+w")
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" in x11.wm_state(world.env, wid), 10,
             message="the window to be minimised")
    assert not world.is_viewable(wid)
    assert prog.running()

    # With a tray showing the item, the same key hides the window.
    host = TrayHost(world)
    host.wait_item()
    world.activate(wid)
    wait_for(lambda: world.is_viewable(wid) and world.active_window() == wid, 10, message="the window back")
    world.key("ctrl+w")
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")
    time.sleep(SETTLE)
    assert "_NET_WM_STATE_HIDDEN" not in x11.wm_state(world.env, wid)
    assert prog.running()


# A text field that, once typed into, asks to stay when the page is left.
DIRTY = page("dirty", "<input id='field'>" + """
<script>
(function () {
  var field = document.getElementById('field');
  field.focus();
  field.addEventListener('input', function () {
    window.onbeforeunload = function (e) { e.preventDefault(); e.returnValue = ''; return ''; };
    window['olvary' + 'Test'].send('dirty', {value: field.value});
  });
})();
</script>
""")

QUESTION = "Quit olvary?"


def make_dirty(world, path):
    t = time.time()
    x11.xdotool(world.env, "type", "--delay", "30", "unsaved")
    wait_new(world, "dirty", t, path, lambda e: e["value"] == "unsaved")


def answer(world, question, keys):
    world.activate(question)
    wait_for(lambda: world.active_window() == question, 10, message="the question to have the focus")
    world.key(keys)


def wait_gone(world, name):
    wait_for(lambda: not world.windows(name), 10, message="%r to go away" % name)


@pytest.mark.parametrize("how", ["ctrl+q", "tray"])
def test_quit_asks_a_page_with_unsaved_work_and_stay_keeps_it(world, how):
    host = TrayHost(world) if how == "tray" else None
    path = world.add_fixture("dirty", DIRTY)
    prog, wid = start_on(world, path)
    if host:
        host.wait_item()
        world.activate(wid)
        wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
    make_dirty(world, path)

    def ask():
        if host:
            host.click_menu("Quit olvary")
        else:
            world.activate(wid)
            wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
            world.key("ctrl+q")
        return world.wait_window(QUESTION, viewable=True)

    question = ask()
    time.sleep(2 * SETTLE)
    assert prog.running()
    assert world.is_viewable(question) and world.is_viewable(wid)

    # Stay: the dialog goes, the program and the page's text stay.
    answer(world, question, "alt+s")
    wait_gone(world, QUESTION)
    time.sleep(SETTLE)
    assert prog.running()
    assert not [e for e in world.events("unload") if path in e.get("href", "")]

    # Asked again, the page asks again; Quit ends the program as usual.
    question = ask()
    answer(world, question, "alt+q")
    assert prog.wait(30) == 0
    assert (world.config_home / APP_ID / ".window-state.json").exists()


def test_quit_with_a_clean_page_ends_at_once(world):
    path = world.add_fixture("clean", DIRTY)
    prog, wid = start_on(world, path)
    world.key("ctrl+q")
    assert prog.wait(30) == 0
    assert not world.windows(QUESTION)


def test_quit_does_not_wait_forever_for_a_page_that_hangs(world):
    hang = page("hang", "<input id='field'>" + """
<script>
document.getElementById('field').focus();
window.onbeforeunload = function () { var t = Date.now(); while (Date.now() - t < 120000) {} };
</script>
""")
    path = world.add_fixture("hang", hang)
    prog, wid = start_on(world, path)
    x11.xdotool(world.env, "type", "--delay", "30", "x")
    t = time.time()
    world.key("ctrl+q")
    assert prog.wait(60) == 0
    # The bound is 5 s; a loaded machine adds to it, the page's 120 s does not.
    assert time.time() - t < 60


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_signals_end_at_once_even_with_unsaved_work(world, sig):
    path = world.add_fixture("dirty", DIRTY)
    prog, wid = start_on(world, path)
    make_dirty(world, path)
    prog.signal(sig)
    assert prog.wait(30) == 0
    assert not world.windows(QUESTION)
    assert (world.config_home / APP_ID / ".window-state.json").exists()


def test_f11_toggles_full_screen(world):
    path = world.add_fixture("full", page("full"))
    prog, wid = start_on(world, path)
    world.key("F11")
    wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in x11.wm_state(world.env, wid), 10, message="full screen")
    world.key("F11")
    wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" not in x11.wm_state(world.env, wid), 10, message="back from full screen")


@pytest.mark.parametrize("how", ["ctrl+p", "window.print"])
def test_ctrl_p_and_the_pages_print_open_the_print_dialog(world, how):
    body = "<script>document.addEventListener('keydown', function (e) { if (e.key === 'x') window.print(); });</script>"
    path = world.add_fixture("print", page("Groceries", body))
    prog, wid = start_on(world, path)
    world.key("ctrl+p" if how == "ctrl+p" else "x")
    dialog = world.wait_window("Print", viewable=True)
    answer(world, dialog, "Escape")
    wait_gone(world, "Print")
    assert prog.running()


@pytest.mark.parametrize("keys", ["F12", "ctrl+shift+i"])
def test_no_web_inspector(world, keys):
    path = world.add_fixture("inspect", page("inspect"))
    prog, wid = start_on(world, path)
    def shown():
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=world.env,
                           capture_output=True, text=True, timeout=20)
        return set(r.stdout.split())
    before = shown()
    t = time.time()
    world.key(keys)
    # The key goes on to the page; nothing opens.
    wait_new(world, "page-key", t, path, lambda e: e["key"] in ("F12", "I", "i"))
    time.sleep(SETTLE)
    assert shown() == before
    assert prog.running()
