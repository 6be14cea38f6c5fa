"""The page bridge script in headless Chromium (the engine family of the
Windows webview), with a stand-in for the host command bridge: the globals it
defines, the quick-add hook, the link interceptor, the completion of a pending
quick-add and the argument conversion of `notify`."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from chromium.cdp import CHROMIUM, Browser, Tab

pytestmark = pytest.mark.skipif(CHROMIUM is None, reason="Debian's chromium is not installed")

BRIDGE = (Path(__file__).resolve().parents[2] / "assets" / "page-bridge.js").read_text(encoding="utf-8")
FLAG = "olvary-desktop-quick-add"

# Stand-in for the host: records command calls and window.open calls; its
# answer to a call is set by __standIn.mode.
STAND_IN = r"""
(function () {
  var log = window.__standIn = {calls: [], opened: [], mode: 'resolve'};
  window.__olvaryHost = {
    invoke: function (cmd, args) {
      log.calls.push([cmd, JSON.stringify(args)]);
      if (log.mode === 'reject') return Promise.reject('Command notify not allowed by ACL');
      if (log.mode === 'throw') throw new Error('bridge broke');
      return Promise.resolve(null);
    }
  };
  window.open = function (url, target) { log.opened.push([url, target]); return null; };
})();
"""

# Timers the test drives by hand: __tick(n) runs every live interval n times.
FAKE_TIMERS = r"""
(function () {
  var t = window.__timers = {intervals: []};
  window.setInterval = function (fn, ms) { t.intervals.push({fn: fn, ms: ms, live: true}); return t.intervals.length; };
  window.clearInterval = function (id) { if (t.intervals[id - 1]) t.intervals[id - 1].live = false; };
  window.__tick = function (n) {
    for (var i = 0; i < n; i++) t.intervals.forEach(function (x) { if (x.live) x.fn(); });
  };
})();
"""

ADD_BOX = '<input id="box" placeholder="Add a task\u2026" value="abc">'

LINKS = """
<a id="blank" href="/target?x=1#f" target="_blank">new tab</a>
<a id="span-link" href="http://other.invalid/s" target="_blank">a <span id="inner">span</span></a>
<a id="img-link" href="http://other.invalid/i" target="_blank"><img id="img" width="20" height="20"
  src="data:image/gif;base64,R0lGODlhAQABAAAAACw="></a>
<a id="plain" href="/plain">plain</a>
<a id="self" href="/self" target="_self">self</a>
<a id="no-href" target="_blank">no address</a>
<a id="cancelled" href="http://other.invalid/c" target="_blank">cancelled by the page</a>
<script>
window.__seen = [];
// The page's own listener: records what it sees, then keeps the page in place.
document.addEventListener('click', function (e) {
  __seen.push([e.target.id, e.defaultPrevented]);
  e.preventDefault();
});
window.addEventListener('click', function (e) {
  if (e.target.id === 'cancelled') e.preventDefault();
}, true);
</script>
"""

PAGES = {
    "/with-box": ADD_BOX,
    "/links": LINKS,
    "/near-miss": '<input placeholder="Add a task...">',
}


class _Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        body = PAGES.get(path, "<p>%s</p>" % path)
        data = ("<!doctype html><html><head><meta charset='utf-8'><title>t</title></head>"
                "<body style='margin:0;font:16px sans-serif'>%s</body></html>" % body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


@pytest.fixture(scope="module")
def origin():
    server = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield "http://127.0.0.1:%d" % server.server_address[1]
    server.shutdown()
    server.server_close()


@pytest.fixture(scope="module")
def browser():
    b = Browser()
    yield b
    b.close()


@pytest.fixture
def tab(browser):
    tabs = []

    def make(*scripts):
        t = Tab(browser, scripts)
        tabs.append(t)
        return t
    yield make
    for t in tabs:
        t.close()


def test_defines_exactly_two_globals_afresh_in_every_document(tab, origin):
    bare = tab(STAND_IN)
    bare.navigate(origin + "/plain-page")
    names = set(bare.eval("Object.getOwnPropertyNames(window)"))

    page = tab(STAND_IN, BRIDGE)
    page.navigate(origin + "/plain-page")
    with_bridge = set(page.eval("Object.getOwnPropertyNames(window)"))
    assert with_bridge - names == {"__OLVARY_DESKTOP__", "__olvaryQuickAdd"}
    assert names - with_bridge == set()
    assert page.eval("Object.keys(__OLVARY_DESKTOP__)") == ["notify"]
    assert page.eval("typeof __olvaryQuickAdd + ':' + __olvaryQuickAdd.length") == "function:0"

    page.eval("__OLVARY_DESKTOP__.mark = 1; window.__olvaryQuickAdd = null")
    page.navigate(origin + "/other-page")
    assert page.eval("[__OLVARY_DESKTOP__.mark === undefined, typeof __olvaryQuickAdd]") == [True, "function"]


def test_notify_converts_arguments_and_never_rejects(tab, origin):
    page = tab(STAND_IN, BRIDGE)
    page.navigate(origin + "/p")
    settle = "(function (p) { return Promise.resolve(p).then(function (v) { return v === undefined ? 'undef' : v; }); })"
    assert page.eval(settle + "(__OLVARY_DESKTOP__.notify(undefined, 5))") is None
    assert page.eval(settle + "(__OLVARY_DESKTOP__.notify(null, {toString: function () { return 'obj'; }}))") is None
    assert page.eval(settle + "(__OLVARY_DESKTOP__.notify('T', 1.5))") is None
    assert page.eval("__standIn.calls") == [
        ["notify", '{"title":"undefined","body":"5"}'],
        ["notify", '{"title":"null","body":"obj"}'],
        ["notify", '{"title":"T","body":"1.5"}'],
    ]
    # A refusal or a broken bridge fulfils without value instead.
    page.eval("__standIn.mode = 'reject'")
    assert page.eval(settle + "(__OLVARY_DESKTOP__.notify('a', 'b'))") == "undef"
    page.eval("__standIn.mode = 'throw'")
    assert page.eval(settle + "(__OLVARY_DESKTOP__.notify('a', 'b'))") == "undef"
    assert page.eval("window.__rejections = 0; addEventListener('unhandledrejection', function () { __rejections++; });"
                     "__standIn.mode = 'reject'; __OLVARY_DESKTOP__.notify('x', 'y');"
                     "new Promise(function (r) { setTimeout(function () { r(__rejections); }, 200); })") == 0


def test_notify_without_host_bridge_calls_nothing_and_returns_nothing(tab, origin):
    page = tab(BRIDGE)
    page.navigate(origin + "/p")
    assert page.eval("typeof __OLVARY_DESKTOP__.notify('a', 'b')") == "undefined"
    page = tab(STAND_IN, BRIDGE)
    page.navigate(origin + "/p")
    assert page.eval("delete window.__olvaryHost; typeof __OLVARY_DESKTOP__.notify('a', 'b')") == "undefined"
    assert page.eval("__standIn.calls.length") == 0


def test_hook_with_box_focuses_and_selects_without_navigating(tab, origin):
    page = tab(STAND_IN, BRIDGE)
    page.navigate(origin + "/with-box")
    page.eval("__olvaryQuickAdd()")
    state = page.eval("var b = document.getElementById('box');"
                      "[document.activeElement === b, b.selectionStart, b.selectionEnd, location.pathname,"
                      " sessionStorage.getItem(%s)]" % json.dumps(FLAG))
    assert state == [True, 0, 3, "/with-box", None]


def test_hook_without_box_stores_flag_and_goes_to_app(tab, origin):
    page = tab(STAND_IN, FAKE_TIMERS, BRIDGE)
    page.navigate(origin + "/near-miss?q=1#h")  # a placeholder that is not exactly the add box's
    page.b.clear_events(page.s)
    page.eval("__olvaryQuickAdd(); __olvaryQuickAdd()")  # twice before the navigation ends
    page.wait_load()
    # One navigation asked for: two may both commit, as two history entries.
    asked = page.b.events("Page.frameRequestedNavigation", page.s)
    assert [(e["url"], e["reason"]) for e in asked] == [(origin + "/app", "scriptInitiated")]
    # The new document removed the flag at once and polls every 100 ms, once.
    assert page.eval("[location.href, sessionStorage.getItem(%s), __timers.intervals.map(function (t) { return t.ms; }),"
                     " history.length]" % json.dumps(FLAG)) == [origin + "/app", None, [100], 3]


@pytest.mark.parametrize("box_after_looks,focused", [(0, True), (100, True), (101, False)])
def test_pending_quick_add_looks_for_the_box_at_most_101_times(tab, origin, box_after_looks, focused):
    page = tab(STAND_IN, FAKE_TIMERS, BRIDGE)
    page.navigate(origin + "/start")
    page.eval("sessionStorage.setItem(%s, '1')" % json.dumps(FLAG))
    page.navigate(origin + "/app")
    assert page.eval("sessionStorage.getItem(%s)" % json.dumps(FLAG)) is None
    page.eval("__tick(%d)" % box_after_looks)
    assert page.eval("__timers.intervals[0].live") is True or box_after_looks == 101
    page.eval("document.body.insertAdjacentHTML('beforeend', %s); __tick(1)" % json.dumps(ADD_BOX))
    state = page.eval("[document.activeElement === document.getElementById('box'),"
                      " document.getElementById('box').selectionEnd, __timers.intervals[0].live]")
    assert state[0] is focused
    assert state[2] is False  # the search has ended either way
    if focused:
        assert state[1] == 3

    # A reload finds no flag and does not look at all.
    page.navigate(origin + "/app")
    assert page.eval("__timers.intervals.length") == 0


def test_without_flag_no_search_starts(tab, origin):
    page = tab(STAND_IN, FAKE_TIMERS, BRIDGE)
    page.navigate(origin + "/app")
    page.eval("sessionStorage.setItem(%s, '')" % json.dumps(FLAG))
    page.navigate(origin + "/app")
    assert page.eval("__timers.intervals.length") == 0


# CDP modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
@pytest.mark.parametrize("selector,modifiers,opened", [
    ("#blank", 0, "/target?x=1#f"),
    ("#blank", 2, "/target?x=1#f"),
    ("#blank", 8, "/target?x=1#f"),
    ("#blank", 1, "/target?x=1#f"),
    ("#blank", 4, "/target?x=1#f"),
    ("#inner", 0, "http://other.invalid/s"),
    ("#img", 2, "http://other.invalid/i"),
])
def test_interceptor_sends_new_tab_links_through_window_open(tab, origin, selector, modifiers, opened):
    page = tab(STAND_IN, BRIDGE)
    page.navigate(origin + "/links")
    page.click_element(selector, modifiers)
    expected = opened if opened.startswith("http") else origin + opened
    assert page.eval("__standIn.opened") == [[expected, "_blank"]]
    # The page's own listener still ran and saw the default action cancelled.
    assert page.eval("__seen") == [[selector[1:], True]]


@pytest.mark.parametrize("selector", ["#plain", "#self", "#no-href", "#cancelled"])
def test_interceptor_leaves_other_clicks_alone(tab, origin, selector):
    page = tab(STAND_IN, BRIDGE)
    page.navigate(origin + "/links")
    page.click_element(selector)
    assert page.eval("__standIn.opened") == []
    # Only the page's capture listener on the window cancels anything.
    assert page.eval("__seen") == [[selector[1:], selector == "#cancelled"]]


def test_interceptor_ignores_other_buttons(tab, origin):
    page = tab(STAND_IN, BRIDGE)
    page.navigate(origin + "/links")
    page.eval("document.getElementById('blank').dispatchEvent("
              "new MouseEvent('click', {bubbles: true, cancelable: true, button: 1}))")
    assert page.eval("__standIn.opened") == []
    assert page.eval("__seen") == [["blank", False]]
