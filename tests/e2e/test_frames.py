"""Frames inside the web app's page, as a hostile page would use them: what
they may load, what they can hand to the system, and window.open."""

import time

import pytest

from harness import wait_for
from harness.pages import plain_page
from harness.program import start_on_page
from harness.util import install_recording_handler

pytestmark = pytest.mark.program

# How long a hostile frame is left to try before the counts are read.
ATTACK = 4.0
QUIET = 1.5


def install_xevil_handler(world):
    """A handler for the made-up scheme xevil:, counting its launches."""
    log = install_recording_handler(world, "xevil-handler", "x-scheme-handler/xevil")
    return lambda: [l for l in log.read_text().splitlines() if l]


def test_frames_launch_nothing_by_themselves(world):
    launched = install_xevil_handler(world)
    other = world.other_origin
    # Each frame reports once it has made its attempts (and is still there).
    loop = ("<script>var n = 0; setInterval(function () { location.href = 'xevil://%s';"
            " if (++n === 40) window['olvary' + 'Test'].send('tried', {who: '%s'}); }, 50);</script>")
    world.add_fixture("loop", plain_page("loop", loop % ("loop", "loop")))
    world.add_fixture("sandboxed-loop", plain_page("sandboxed", loop % ("sandboxed", "sandboxed")))
    world.add_fixture("fifty", plain_page(
        "fifty", "<script>for (var i = 0; i < 50; i++) { var f = document.createElement('iframe');"
                 " f.src = 'xevil://frame-' + i; document.body.appendChild(f); }"
                 " setTimeout(function () { window['olvary' + 'Test'].send('tried', {who: 'fifty',"
                 " frames: document.querySelectorAll('iframe').length}); }, 500);</script>"))
    # The frames come once the page has loaded (a frame that keeps
    # navigating would hold back the page's own load event).
    top = plain_page("frames", """
<iframe id="blob"></iframe>
<script>
window.addEventListener('load', function () {
  [['%(other)s/fixture/loop', null], ['%(other)s/fixture/fifty', null],
   ['/fixture/sandboxed-loop', 'allow-scripts']].forEach(function (f) {
    var el = document.createElement('iframe');
    if (f[1]) el.setAttribute('sandbox', f[1]);
    el.src = f[0];
    document.body.appendChild(el);
  });
});
var blob = new Blob(['<p id="blob-text">made by the app</p>'], {type: 'text/html'});
var frame = document.getElementById('blob');
frame.onload = function () {
  var doc = frame.contentDocument;
  // Spelled apart: the dev web app adds its report script only to pages
  // that do not name it themselves.
  window['olvary' + 'Test'].send('blob-frame', {href: doc ? doc.location.href : null,
                                 text: doc && doc.body ? doc.body.textContent : null});
};
frame.src = URL.createObjectURL(blob);
</script>""" % {"other": other})
    prog, _wid, load = start_on_page(world, "frames-attack", top)
    world.wait_load("/fixture/sandboxed-loop")
    blob = world.wait_event("blob-frame")
    assert blob["href"].startswith("blob:" + world.base_url + "/")
    assert blob["text"] == "made by the app"
    since = time.time()
    wait_for(lambda: sorted(e["who"] for e in world.events("tried")) == ["fifty", "loop", "sandboxed"], 20,
             message="every frame's attempts")
    time.sleep(ATTACK)
    assert launched() == []
    assert world.browser_opened() == []
    # The page itself is untouched.
    assert not [e for e in world.events("unload") if e["received"] > since and e["href"] == load["href"]]

    assert prog.stderr_text() == ""

    # Nor does the web app's own page reach the system for an address of
    # another scheme without a user's click: refused out loud, and the page
    # stays where it is.
    path = world.add_fixture("app-navigates", plain_page(
        "app", "<script>setTimeout(function () { location.href = 'xevil://from-the-app'; }, 300);</script>"))
    since = time.time()
    later = world.start(["olvary://fixture/app-navigates"])
    assert later.wait(15) == 0
    world.wait_load(path, after=since)
    wait_for(lambda: "xevil://from-the-app" in prog.stderr_text(), 10, message="the refusal")
    time.sleep(QUIET)
    assert launched() == []
    assert not [e for e in world.events("unload") if e["received"] > since and e["href"].endswith(path)]
    assert prog.running()
    assert prog.stderr_text().splitlines() == [
        "olvary: not opening xevil://from-the-app: xevil: links open only on a click or key press in the web app's"
        " own page"]


def click_in_frame(world, wid, top, frame_load, frame_id, element_id):
    x, y, _w, _h = world.geometry(wid)
    fx, fy, _fw, _fh = top["rects"][frame_id]
    lx, ly, lw, lh = frame_load["rects"][element_id]
    world.click(x + fx + lx + min(lw / 2, 10), y + fy + ly + lh / 2)


def test_a_users_click_in_a_frame_launches_once(world):
    launched = install_xevil_handler(world)
    other = world.other_origin
    world.add_fixture("clicky", plain_page("clicky", """
<a id="mail" href="mailto:frame@example.invalid" style="display:block;width:200px">mail</a>
<a id="many" href="#" style="display:block;width:200px">many</a>
<a id="foreign" href="%(other)s/fixture/landed" style="display:block;width:200px">foreign page</a>
<script>
document.getElementById('many').addEventListener('click', function (e) {
  e.preventDefault();
  for (var i = 0; i < 5; i++) { var f = document.createElement('iframe'); f.src = 'xevil://click-' + i;
    document.body.appendChild(f); }
  location.href = 'xevil://click-self';
  window.open('http://other.invalid/click-popup-1');
  window.open('http://other.invalid/click-popup-2');
});
</script>""" % {"other": other}))
    world.add_fixture("landed", plain_page("landed", "<p id='landed'>landed</p>"))
    prog, wid, top = start_on_page(world, "frame-clicks", plain_page(
        "clicks", '<iframe id="frame" src="%s/fixture/clicky" width="400" height="300"></iframe>' % other))
    frame = world.wait_load("/fixture/clicky")

    click_in_frame(world, wid, top, frame, "frame", "mail")
    assert world.wait_browser(1) == ["mailto:frame@example.invalid"]

    # One click, many attempts: one launch in all.
    click_in_frame(world, wid, top, frame, "frame", "many")
    wait_for(lambda: len(launched()) + len(world.browser_opened()) >= 2, 10, message="a launch for the click")
    time.sleep(QUIET)
    assert len(launched()) + len(world.browser_opened()) == 2, (launched(), world.browser_opened())

    # A foreign link clicked in the frame loads in the frame, as in a browser.
    since = time.time()
    opened = world.browser_opened()
    click_in_frame(world, wid, top, frame, "frame", "foreign")
    landed = world.wait_load("/fixture/landed", after=since)
    assert landed["in_frame"] and landed["href"] == other + "/fixture/landed"
    time.sleep(QUIET)
    assert world.browser_opened() == opened
    assert prog.stderr_text() == ""


def test_window_open_from_the_app_needs_no_gesture_and_foreign_frames_need_one(world):
    base, other = world.base_url, world.other_origin
    world.add_fixture("opener-frame", plain_page(
        "opener", "<script>setTimeout(function () { window.open('http://other.invalid/from-foreign-timer'); }, 200);"
                  "setTimeout(function () { var a = document.createElement('a'); a.href = 'http://other.invalid/"
                  "foreign-scripted-link'; a.target = '_blank'; document.body.appendChild(a); a.click(); }, 300);"
                  "</script>"))
    prog, _wid, _load = start_on_page(world, "app-opens", plain_page("app", """
<a id="blank" href="/help/scripted-click" target="_blank">help</a>
<iframe src="%(other)s/fixture/opener-frame"></iframe>
<script>
window.addEventListener('load', function () {
  setTimeout(function () { document.getElementById('blank').click(); }, 100);
  fetch('/app/todos').then(function () { window.open('/help/after-fetch'); });
});
</script>""" % {"other": other}))
    expected = sorted([base + "/help/scripted-click", base + "/help/after-fetch"])
    world.wait_browser(2)
    time.sleep(QUIET * 2)
    assert sorted(world.browser_opened()) == expected
    assert world.ever_mapped("olvary") == [world.wait_window(viewable=True)]
    assert prog.stderr_text() == ""


def test_a_frame_that_may_navigate_the_page_cannot_flood_launches(world):
    # Once the user has clicked in it, a cross-origin frame may navigate the
    # top-level page; its addresses of another scheme then fail in the main
    # frame, where the navigation rule hands them over: no faster than one a
    # second.
    launched = install_xevil_handler(world)
    other = world.other_origin
    world.add_fixture("top-looper", plain_page("top-looper", """
<a id="go" href="#" style="display:block;width:200px">go</a>
<script>
document.getElementById('go').addEventListener('click', function (e) {
  e.preventDefault();
  var n = 0;
  setInterval(function () {
    try { top.location.href = 'xevil://top-' + (n++); } catch (err) {}
    if (n === 40) window['olvary' + 'Test'].send('tried', {who: 'top-looper'});
  }, 100);
});
</script>"""))
    prog, wid, top = start_on_page(world, "top-looped", plain_page(
        "looped", '<iframe id="frame" src="%s/fixture/top-looper" width="400" height="200"></iframe>' % other))
    frame = world.wait_load("/fixture/top-looper")
    click_in_frame(world, wid, top, frame, "frame", "go")
    started = time.monotonic()
    world.wait_event("tried", lambda e: e.get("who") == "top-looper", timeout=30)
    elapsed = time.monotonic() - started
    count = len(launched())
    print("%d launches in %.1f s of top navigations" % (count, elapsed))
    # The click pays for one; then at most one per started second (40 tries).
    assert count <= 1 + int(elapsed) + 1
    assert prog.running()
