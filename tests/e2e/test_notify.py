"""`notify` from pages of the real program: what reaches the notification
daemon, what the page's promise gives, and which callers are refused."""

import json
import time

import pytest

from bridge_pages import case_page, open_first
from harness import wait_for
from harness.world import HERE as HARNESS, PYTHON

pytestmark = pytest.mark.program

# How long to watch for a notification that must not come.
QUIET = 2.0

SEQUENCE = """
(function () {
  var d = window.__OLVARY_DESKTOP__;
  var results = [];
  function step(p) { return Promise.resolve(p).then(function (v) { results.push(v === undefined ? '__undefined__' : v); }); }
  return step(d.notify('Reminder', 'Water the plants'))
    .then(function () { return step(d.notify(undefined, 5)); })
    .then(function () { return step(d.notify('t'.repeat(121), 'b'.repeat(301))); })
    .then(function () { return step(d.notify('\\u{1F600}'.repeat(120), 'c'.repeat(300))); })
    .then(function () { return step(d.notify('', '')); })
    .then(function () { return results; });
})()
"""


def start_on(world, name, html):
    path = world.add_fixture(name, html)
    open_first(world, path)
    world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load(path)
    return wid


def case_result(world, name):
    return world.wait_event("case", lambda e: e.get("name") == name)


def test_notify_from_an_allowed_page_shows_shortened_texts(world):
    wid = start_on(world, "notify-seq", case_page("seq", SEQUENCE))
    world.close_window(wid)  # hidden: the notifications must be shown
    result = case_result(world, "seq")
    assert result["ok"], result
    assert result["value"] == [None] * 5  # every promise fulfils with the command's null
    shown = world.wait_notifications(5)
    got = [(n["summary"], n["body"]) for n in shown]
    assert got == [
        ("Reminder", "Water the plants"),
        ("undefined", "5"),
        ("t" * 119 + "\u2026", "b" * 299 + "\u2026"),
        ("\U0001F600" * 120, "c" * 300),
        ("", ""),
    ]
    for n in shown:
        assert n["app_name"] == "olvary"
        assert n["hints"].get("desktop-entry") == "com.olvary.desktop"
        assert n["replaces_id"] == 0 and n["actions"] == [] and n["timeout"] == -1
    assert world.programs[0].stderr_text() == ""


def test_nothing_is_shown_while_the_window_is_visible_and_focused(world):
    wid = start_on(world, "notify-focused",
                   case_page("focused", "__OLVARY_DESKTOP__.notify('Seen', 'already')", trigger="key"))
    world.activate(world.wait_window(viewable=True))
    wait_for(lambda: world.active_window() == wid, 10, message="the window to have the focus")
    world.key("a")
    result = case_result(world, "focused")
    assert result["ok"] and result["value"] is None
    time.sleep(QUIET)
    assert world.notifications() == []


@pytest.mark.parametrize("away", ["minimised", "behind-another-window"])
def test_shown_when_the_window_is_minimised_or_behind_another(world, away):
    wid = start_on(world, "notify-away", case_page("away", "__OLVARY_DESKTOP__.notify('Away', 'x')", trigger="blur"))
    wait_for(lambda: world.active_window() == wid, 10, message="the window to have the focus")
    if away == "minimised":
        world.minimize(wid)
    else:
        world.spawn("other-program", [PYTHON, str(HARNESS / "pageview.py"), "about:blank", "other program"])
        other = world.wait_window("other program", viewable=True)
        wait_for(lambda: world.active_window() == other, 10, message="the other window to take the focus")
        assert world.is_viewable(wid)
    result = case_result(world, "away")
    assert result["ok"] and result["value"] is None
    assert [n["summary"] for n in world.wait_notifications(1)] == ["Away"]


def test_refusals_reach_the_page_and_show_nothing(world):
    code = """
    (function () {
      var host = window.__olvaryHost;
      function outcome(p) {
        return p.then(function (v) { return {ok: v === undefined ? '__undefined__' : v}; },
                      function (e) { return {error: String(e)}; });
      }
      return Promise.all([
        outcome(host.invoke('plugin:window|close', {})),
        outcome(host.invoke('show_main_window', {})),
        outcome(host.invoke('notify', {title: 'no body'})),
        outcome(host.invoke('notify', {title: 5, body: 'x'})),
        outcome(window.__OLVARY_DESKTOP__.notify('a', 'b').then(function () {
          return window.__OLVARY_DESKTOP__.notify();
        })),
        // The host's message handler lives in a script world of its own.
        typeof window.webkit
      ]);
    })()
    """
    wid = start_on(world, "notify-refused", case_page("refused", code))
    world.close_window(wid)
    result = case_result(world, "refused")
    assert result["ok"], result
    assert result["value"][:4] == [
        {"error": "Command plugin:window|close not allowed by ACL"},
        {"error": "Command show_main_window not allowed by ACL"},
        {"error": "invalid args `body` for command `notify`: command notify missing required key body"},
        {"error": "invalid args `title` for command `notify`: invalid type: integer `5`, expected a string"},
    ]
    # The bridge object's own calls (one good, then undefined/undefined) both fulfil.
    assert result["value"][4] == {"ok": None}
    assert result["value"][5] == "undefined"
    shown = world.wait_notifications(2)
    time.sleep(QUIET)
    assert [(n["summary"], n["body"]) for n in world.notifications()] == [("a", "b"), ("undefined", "undefined")]
    assert len(shown) == 2


def test_cross_origin_frame_is_refused_while_its_page_is_allowed(world):
    # The frame also tries to pass itself off as the top page by writing the
    # request event itself with the top page's address in it.
    frame_code = """
    Promise.all([
      window.__olvaryHost.invoke('notify', {title: 'from frame', body: location.href})
        .then(function (v) { return 'fulfilled'; }, function (e) { return 'rejected: ' + e; }),
      new Promise(function (resolve) {
        document.addEventListener('olvary-host-reply', function (e) {
          var r = JSON.parse(e.detail);
          if (r.id === 999) resolve(r.ok ? 'fulfilled' : 'rejected: ' + r.error);
        });
        document.dispatchEvent(new CustomEvent('olvary-host-request', {detail: JSON.stringify(
          {id: 999, cmd: 'notify', args: {title: 'forged', body: 'x'}, url: %s})}));
      })
    ])
    """ % json.dumps(world.base_url + "/fixture/notify-top")
    frame_path = world.add_fixture("notify-frame", case_page("frame", frame_code))
    frame_url = world.other_origin + frame_path
    top_code = "__OLVARY_DESKTOP__.notify('from top', location.href)"
    wid = start_on(world, "notify-top",
                   case_page("top", top_code, body='<iframe id="f" src="%s"></iframe>' % frame_url))
    world.wait_load(frame_path)
    world.close_window(wid)
    frame = case_result(world, "frame")
    top = case_result(world, "top")
    assert frame["ok"] and frame["value"] == ["rejected: Command notify not allowed by ACL"] * 2
    assert top["ok"] and top["value"] is None
    world.wait_notifications(1)
    time.sleep(QUIET)
    assert [n["summary"] for n in world.notifications()] == ["from top"]


def test_data_page_is_refused(world):
    # WebKitGTK itself refuses to show a data: address as the top-level page,
    # so the data: page here is a frame of an allowed page. It reports straight
    # to the dev web app (a simple cross-origin beacon); the endpoint is spelled
    # apart so that the dev web app still adds its report script to the top page.
    data_html = ("<!doctype html><meta charset=utf-8><title>data</title><script>"
                 "function send(kind, v){navigator.sendBeacon(%s + '/__' + 'event', JSON.stringify({kind: kind,"
                 " name: 'data', ok: true, value: v, href: location.href.slice(0, 5)}));}"
                 "window.addEventListener('load', function () { send('data-load', typeof window.__olvaryHost); });"
                 "document.addEventListener('visibilitychange', function () {"
                 " if (document.visibilityState !== 'hidden') return;"
                 " window.__olvaryHost.invoke('notify', {title: 'from data', body: 'y'}).then("
                 "  function () { send('case', 'fulfilled'); }, function (e) { send('case', String(e)); });"
                 "});</script><p>data page</p>" % json.dumps(world.other_origin))
    data_url = "data:text/html;charset=utf-8," + data_html.replace("%", "%25").replace("#", "%23")
    page = case_page("top", "__OLVARY_DESKTOP__.notify('from top', 'z')",
                     body="<iframe id='f' src='%s'></iframe>" % data_url.replace("'", "%27"))
    wid = start_on(world, "with-data-frame", page)
    loaded = world.wait_event("data-load")
    assert loaded["value"] == "object"  # the frame has the host command bridge
    world.close_window(wid)
    result = case_result(world, "data")
    assert result["href"] == "data:"
    assert result["value"] == "Command notify not allowed by ACL"
    world.wait_notifications(1)
    time.sleep(QUIET)
    assert [n["summary"] for n in world.notifications()] == ["from top"]


@pytest.mark.parametrize("slow", [
    pytest.param(True, id="slow-daemon", marks=pytest.mark.world(notify_delay=20.0)),
    pytest.param(False, id="no-daemon", marks=pytest.mark.world(notifications=False)),
])
def test_slow_or_missing_daemon_never_stalls_the_page(world, slow):
    code = """
    (function () {
      var t0 = performance.now();
      return __OLVARY_DESKTOP__.notify('slow', 'daemon').then(function (v) {
        var first = performance.now() - t0;
        return __OLVARY_DESKTOP__.notify('second', 'call').then(function (w) {
          return {value: v, second: w, first_ms: first, both_ms: performance.now() - t0};
        });
      });
    })()
    """
    wid = start_on(world, "notify-slow", case_page("slow", code))
    world.close_window(wid)
    result = case_result(world, "slow")
    assert result["ok"], result
    value = result["value"]
    assert value["value"] is None and value["second"] is None
    assert value["both_ms"] < 2000  # answered long before the daemon's 20 s
    assert world.programs[0].running()
    assert world.programs[0].stderr_text() == ""
    if slow:
        assert [n["summary"] for n in world.wait_notifications(2)] == ["slow", "second"]
