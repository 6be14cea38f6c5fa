"""What a hostile page cannot get done on the desktop: local files opened,
programs of other schemes started without the user's say, downloads saved
without the user, the browser flooded, notification text misread."""

import json
import time
from pathlib import Path

import pytest

from harness import wait_for
from harness.pages import case_page, open_first, plain_page
from harness.program import SETTLE, start_on_page
from harness.util import install_recording_handler

pytestmark = pytest.mark.program


def lines(path):
    return [l for l in Path(path).read_text().splitlines() if l]


def click_at(world, wid, rects, element_id, offset=(0, 0)):
    x, y, _w, _h = world.geometry(wid)
    left, top, width, height = rects[element_id]
    world.click(x + offset[0] + left + min(width / 2, 10), y + offset[1] + top + height / 2)


def refusals(prog, text):
    return [l for l in prog.stderr_text().splitlines() if text in l]


def wait_refusals(prog, text, count, timeout=10):
    return wait_for(lambda: (lambda r: r if len(r) >= count else None)(refusals(prog, text)), timeout,
                    message="%d refusal line(s) with %r" % (count, text))


# ------------------------------------------------------------------ local files

def test_local_files_are_never_opened_from_any_frame(world):
    opened = install_recording_handler(world, "text-viewer", "text/plain")
    downloads = world.home / "Downloads"
    downloads.mkdir()
    target = downloads / "x.txt"
    target.write_text("a file the page just saved\n")
    url = target.as_uri()
    links = """
<a id="link" href="%(url)s" style="display:block;width:200px">link</a>
<a id="blank" href="%(url)s" target="_blank" style="display:block;width:200px">blank</a>
<a id="open" href="#" style="display:block;width:200px">open</a>
<script>
document.getElementById('open').addEventListener('click', function (e) {
  e.preventDefault(); window.open('%(url)s');
});
document.addEventListener('click', function (e) {
  window['olvary' + 'Test'].send('clicked', {id: e.target.id, top: window.top === window});
}, true);
</script>""" % {"url": url}
    world.add_fixture("file-frame", plain_page("file-frame", links + """
<script>
setTimeout(function () {
  window.open('%(url)s');
  try { top.location.href = '%(url)s'; } catch (err) {}
  window['olvary' + 'Test'].send('tried', {who: 'frame'});
}, 200);
</script>""" % {"url": url}))
    prog, wid, top = start_on_page(world, "file-app", plain_page("file-app", links + """
<iframe id="frame" src="%(other)s/fixture/file-frame" width="400" height="200"></iframe>
<script>
window.addEventListener('load', function () {
  setTimeout(function () { window.open('%(url)s'); location.href = '%(url)s'; }, 100);
});
</script>""" % {"url": url, "other": world.other_origin}))
    frame = world.wait_load("/fixture/file-frame")
    world.wait_event("tried", lambda e: e.get("who") == "frame")
    time.sleep(SETTLE)
    assert lines(opened) == []
    # The app's own window.open without a click is refused out loud.
    wait_refusals(prog, "not opening " + url, 1)

    fx, fy, _fw, _fh = top["rects"]["frame"]
    clicks = [(top["rects"], element_id, (0, 0), True) for element_id in ("link", "blank", "open")]
    clicks += [(frame["rects"], element_id, (fx, fy), False) for element_id in ("link", "blank", "open")]
    for rects, element_id, offset, in_top in clicks:
        since = time.time()
        click_at(world, wid, rects, element_id, offset)
        world.wait_event("clicked", lambda e: e["id"] == element_id and e["top"] == in_top, after=since)
    # Each window-opening call of the web app's page is refused out loud (a
    # link to a file is already stopped by the engine).
    wait_refusals(prog, "not opening " + url, 3)
    time.sleep(SETTLE)
    assert lines(opened) == []
    assert not [u for u in world.browser_opened() if u.startswith("file:")]
    assert target.read_text() == "a file the page just saved\n"
    # The page stayed where it was.
    assert not [e for e in world.events("unload") if e["href"] == top["href"]]
    print(prog.stderr_text())
    assert prog.running()


# ----------------------------------------------------------- other schemes ask

def dialog(world, timeout=10):
    return world.wait_window(name="Open link", viewable=True, timeout=timeout)


def answer(world, keys):
    w = dialog(world)
    world.activate(w)
    wait_for(lambda: world.active_window() == w, 5, message="the question to have the focus")
    for k in keys:
        world.key(k)
    wait_for(lambda: not world.windows(name="Open link", visible_only=True), 10, message="the question to close")


def settings(world):
    return json.loads((world.config_home / "com.olvary.desktop" / "settings.json").read_text())


def test_another_programs_scheme_is_asked_once_per_scheme_and_remembered(world):
    xevil = install_recording_handler(world, "xevil-handler", "x-scheme-handler/xevil")
    xnope = install_recording_handler(world, "xnope-handler", "x-scheme-handler/xnope")
    folder = world.config_home / "com.olvary.desktop"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "settings.json").write_text('{"zoom": 1.25, "future": {"kept": true}}\n')
    prog, wid, top = start_on_page(world, "schemes", plain_page("schemes", """
<a id="xevil" href="xevil://one" style="display:block;width:200px">xevil</a>
<a id="xnope" href="xnope://two" style="display:block;width:200px">xnope</a>
<script>
window.addEventListener('load', function () {
  setTimeout(function () { location.href = 'xevil://scripted'; }, 100);
});
</script>"""))
    # The page's own script gets neither a launch nor a question.
    wait_refusals(prog, "not opening xevil://scripted", 1)
    assert not world.windows(name="Open link", visible_only=True)

    # Escape: not this time, and nothing kept.
    click_at(world, wid, top["rects"], "xevil")
    answer(world, ["Escape"])
    wait_refusals(prog, "not opening xevil://one: the user said no", 1)
    # Open, once.
    click_at(world, wid, top["rects"], "xevil")
    answer(world, ["alt+o"])
    wait_for(lambda: lines(xevil) == ["xevil://one"], 10, message="the first launch")
    assert "link_schemes" not in settings(world)
    # Open, always: no question any more.
    click_at(world, wid, top["rects"], "xevil")
    answer(world, ["alt+a", "alt+o"])
    wait_for(lambda: len(lines(xevil)) == 2, 10, message="the second launch")
    assert settings(world) == {"zoom": 1.25, "future": {"kept": True}, "link_schemes": {"xevil": "open"}}
    click_at(world, wid, top["rects"], "xevil")
    wait_for(lambda: len(lines(xevil)) == 3, 10, message="a launch without a question")
    assert not world.windows(name="Open link", visible_only=True)

    # Cancel, always: refused from now on, without a question.
    click_at(world, wid, top["rects"], "xnope")
    answer(world, ["alt+a", "alt+c"])
    assert settings(world)["link_schemes"] == {"xevil": "open", "xnope": "refuse"}
    click_at(world, wid, top["rects"], "xnope")
    wait_refusals(prog, "not opening xnope://two: xnope: links are always refused", 1)
    time.sleep(SETTLE)
    assert not world.windows(name="Open link", visible_only=True)
    assert lines(xnope) == []
    assert lines(xevil) == ["xevil://one"] * 3
    assert settings(world)["zoom"] == 1.25
    assert prog.running()


# -------------------------------------------------------------------- downloads

def saved(directory):
    return sorted(p.name for p in Path(directory).iterdir()) if Path(directory).exists() else []


def test_a_foreign_frames_downloads_need_a_click_in_it(world):
    downloads = world.home / "Downloads"
    world.add_fixture("dl-frame", plain_page("dl-frame", """
<a id="get" href="/download/clicked.txt" download style="display:block;width:200px">get</a>
<a id="linked" href="/download/linked.exe" download></a>
<script>
// One at a time: a navigation of the frame replaces one still being decided.
setTimeout(function () { document.getElementById('linked').click(); }, 200);
setTimeout(function () {
  var a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['MZ'], {type: 'application/octet-stream'}));
  a.download = 'blob.exe';
  a.click();
}, 500);
setTimeout(function () {
  var f = document.createElement('iframe');
  f.src = '/download/nested.exe';
  document.body.appendChild(f);
}, 800);
setTimeout(function () { location.href = '/download/game.exe'; }, 1100);
setTimeout(function () { window['olvary' + 'Test'].send('tried', {who: 'dl-frame'}); }, 1500);
</script>"""))
    prog, wid, top = start_on_page(world, "dl-app", plain_page("dl-app", """
<iframe id="frame" src="%s/fixture/dl-frame" width="400" height="200"></iframe>""" % world.other_origin))
    frame = world.wait_load("/fixture/dl-frame")
    world.wait_event("tried", lambda e: e.get("who") == "dl-frame")
    tried = wait_refusals(prog, "not saving", 4)
    urls = [l.split()[3].rstrip(":") for l in tried]
    assert sorted("blob" if u.startswith("blob:") else u.rsplit("/", 1)[-1] for u in urls) == [
        "blob", "game.exe", "linked.exe", "nested.exe"]
    time.sleep(SETTLE)
    assert saved(downloads) == []
    assert world.notifications() == []

    # A click in the frame pays for one download.
    fx, fy, _fw, _fh = top["rects"]["frame"]
    click_at(world, wid, frame["rects"], "get", (fx, fy))
    wait_for(lambda: saved(downloads) == ["clicked.txt"], 20, message="the clicked download")
    assert [n["summary"] for n in world.wait_notifications(1)] == ["Download complete"]
    assert prog.running()


def test_the_app_pages_own_downloads_are_paced(world):
    downloads = world.home / "Downloads"
    prog, _wid, _top = start_on_page(world, "dl-loop", plain_page("dl-loop", """
<script>
window.addEventListener('load', function () {
  var i = 0;
  var timer = setInterval(function () {
    var a = document.createElement('a');
    a.href = '/download/loop-' + i + '.txt';
    a.download = '';
    a.click();
    if (++i === 30) { clearInterval(timer); window['olvary' + 'Test'].send('tried', {who: 'dl-loop'}); }
  }, 100);
});
</script>"""))
    started = time.monotonic()
    world.wait_event("tried", lambda e: e.get("who") == "dl-loop", timeout=30)
    # The first burst is saved as the web app asked.
    wait_for(lambda: len([n for n in saved(downloads) if not n.startswith(".")]) >= 5, 30,
             message="the first five downloads")
    time.sleep(SETTLE)
    elapsed = time.monotonic() - started
    done = [n for n in saved(downloads) if not n.startswith(".")]
    print("%d of 30 downloads saved in %.1f s" % (len(done), elapsed))
    # Five at once, then one every two seconds.
    assert 5 <= len(done) <= 5 + int(elapsed / 2) + 1
    assert refusals(prog, "not saving http://localhost")
    assert prog.running()


# ---------------------------------------------------------------------- flood

def test_window_open_without_input_is_paced_and_clicks_are_not(world):
    prog, wid, top = start_on_page(world, "flood", plain_page("flood", """
<a id="blank" href="http://other.invalid/clicked" target="_blank" style="display:block;width:200px">help</a>
<script>
window.addEventListener('load', function () {
  for (var i = 0; i < 200; i++) window.open('http://other.invalid/flood-' + i);
  window['olvary' + 'Test'].send('tried', {who: 'flood'});
});
</script>"""))
    started = time.monotonic()
    world.wait_event("tried", lambda e: e.get("who") == "flood")
    world.wait_browser(3)
    time.sleep(SETTLE)
    elapsed = time.monotonic() - started
    flood = [u for u in world.browser_opened() if "/flood-" in u]
    print("%d of 200 window.open calls reached the browser in %.1f s" % (len(flood), elapsed))
    # Three at once, then one a second.
    assert 3 <= len(flood) <= 3 + int(elapsed) + 1
    # The user's clicks right after the flood are never held back.
    def clicked():
        return len([u for u in world.browser_opened() if u.endswith("/clicked")])
    for n in range(1, 6):
        click_at(world, wid, top["rects"], "blank")
        wait_for(lambda: clicked() == n, 15, message="a browser window for click %d of five" % n)
    assert prog.running()


def test_script_navigations_without_input_are_paced(world):
    prog, _wid, _top = start_on_page(world, "nav-flood", plain_page("nav-flood", """
<script>
window.addEventListener('load', function () {
  var n = 0;
  var timer = setInterval(function () {
    location.href = 'http://127.0.0.1:%d/nav-' + (n++);
    if (n === 40) { clearInterval(timer); window['olvary' + 'Test'].send('tried', {who: 'nav'}); }
  }, 50);
});
</script>""" % world.port))
    started = time.monotonic()
    world.wait_event("tried", lambda e: e.get("who") == "nav", timeout=30)
    time.sleep(SETTLE)
    elapsed = time.monotonic() - started
    navs = [u for u in world.browser_opened() if "/nav-" in u]
    print("%d of 40 script navigations reached the browser in %.1f s" % (len(navs), elapsed))
    assert 1 <= len(navs) <= 3 + int(elapsed) + 1
    assert prog.running()


# -------------------------------------------------------------- notifications

@pytest.mark.parametrize("body", [
    pytest.param("Tom & Jerry <b>due</b> > now", marks=pytest.mark.world(notify_capabilities="body"), id="plain"),
    pytest.param("Tom &amp; Jerry &lt;b&gt;due&lt;/b&gt; &gt; now",
                 marks=pytest.mark.world(notify_capabilities="body,body-markup"), id="markup"),
])
def test_notification_text_is_escaped_only_for_markup_daemons(world, body):
    code = "window.__OLVARY_DESKTOP__.notify('Tom & Jerry', 'Tom & Jerry <b>due</b> > now')"
    path = world.add_fixture("markup", case_page("markup", code))
    open_first(world, path)
    world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load(path)
    world.close_window(wid)
    world.wait_event("case", lambda e: e.get("name") == "markup")
    shown = world.wait_notifications(1)
    assert [(n["summary"], n["body"]) for n in shown] == [("Tom & Jerry", body)]
