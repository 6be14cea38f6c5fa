"""`notify` from pages of the real program: what reaches the notification
daemon, what the page's promise gives, and which callers are refused."""

import json
import time
from pathlib import Path
from urllib.parse import unquote

import pytest

from harness import wait_for, x11
from harness.pages import case_page
from harness.program import SETTLE, start_on_page
from harness.tray_host import TrayHost
from harness.world import HERE as HARNESS, PYTHON, REPO

pytestmark = pytest.mark.program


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


def case_result(world, name):
    return world.wait_event("case", lambda e: e.get("name") == name)


def test_notify_from_an_allowed_page_shows_shortened_texts(world):
    wid = start_on_page(world, "notify-seq", case_page("seq", SEQUENCE)).wid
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
        assert n["replaces_id"] == 0 and n["actions"] == ["default", "Open olvary"] and n["timeout"] == -1
    assert world.programs[0].stderr_text() == ""


def test_nothing_is_shown_while_the_window_is_visible_and_focused(world):
    wid = start_on_page(world, "notify-focused",
                        case_page("focused", "__OLVARY_DESKTOP__.notify('Seen', 'already')", trigger="key")).wid
    world.activate(world.wait_window(viewable=True))
    wait_for(lambda: world.active_window() == wid, 10, message="the window to have the focus")
    world.key("a")
    result = case_result(world, "focused")
    assert result["ok"] and result["value"] is None
    time.sleep(SETTLE)
    assert world.notifications() == []


@pytest.mark.parametrize("away", ["minimised", "behind-another-window"])
def test_shown_when_the_window_is_minimised_or_behind_another(world, away):
    wid = start_on_page(world, "notify-away",
                        case_page("away", "__OLVARY_DESKTOP__.notify('Away', 'x')", trigger="blur")).wid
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
    wid = start_on_page(world, "notify-refused", case_page("refused", code)).wid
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
    time.sleep(SETTLE)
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
    wid = start_on_page(world, "notify-top",
                        case_page("top", top_code, body='<iframe id="f" src="%s"></iframe>' % frame_url)).wid
    world.wait_load(frame_path)
    world.close_window(wid)
    frame = case_result(world, "frame")
    top = case_result(world, "top")
    assert frame["ok"] and frame["value"] == ["rejected: Command notify not allowed by ACL"] * 2
    assert top["ok"] and top["value"] is None
    world.wait_notifications(1)
    time.sleep(SETTLE)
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
    wid = start_on_page(world, "with-data-frame", page).wid
    loaded = world.wait_event("data-load")
    assert loaded["value"] == "object"  # the frame has the host command bridge
    world.close_window(wid)
    result = case_result(world, "data")
    assert result["href"] == "data:"
    assert result["value"] == "Command notify not allowed by ACL"
    world.wait_notifications(1)
    time.sleep(SETTLE)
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
    wid = start_on_page(world, "notify-slow", case_page("slow", code)).wid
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


APP_ID = "com.olvary.desktop"


def test_icon_is_a_file_of_the_application_icon_when_none_is_installed(world):
    wid = start_on_page(world, "notify-icon", case_page("icon", "__OLVARY_DESKTOP__.notify('Icon', 'file')")).wid
    world.close_window(wid)
    (n,) = world.wait_notifications(1)
    icon = n["app_icon"]
    assert icon.startswith("file://"), icon
    path = Path(unquote(icon[len("file://"):]))
    assert path.parent.parent == world.cache_home / APP_ID
    assert path.read_bytes() == (REPO / "icons" / "128x128.png").read_bytes()


def test_icon_is_named_when_the_icon_theme_has_it(world):
    apps = world.data_home / "icons" / "hicolor" / "48x48" / "apps"
    apps.mkdir(parents=True)
    (apps / (APP_ID + ".png")).write_bytes((REPO / "icons" / "32x32.png").read_bytes())
    wid = start_on_page(world, "notify-icon", case_page("icon", "__OLVARY_DESKTOP__.notify('Icon', 'named')")).wid
    world.close_window(wid)
    (n,) = world.wait_notifications(1)
    assert n["app_icon"] == APP_ID


@pytest.mark.parametrize("tray", [True, False], ids=["hidden-to-tray", "minimised-without-tray"])
def test_clicking_the_notification_shows_restores_and_focuses_the_window(world, tray):
    if tray:
        host = TrayHost(world)
    wid = start_on_page(world, "notify-click", case_page("click", "__OLVARY_DESKTOP__.notify('Click', 'me')")).wid
    if tray:
        host.wait_item()
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to go away")
    (n,) = world.wait_notifications(1)
    assert n["actions"] == ["default", "Open olvary"]
    # Another program has the focus meanwhile.
    world.spawn("other-program", [PYTHON, str(HARNESS / "pageview.py"), "about:blank", "other program"])
    other = world.wait_window("other program", viewable=True)
    wait_for(lambda: world.active_window() == other, 10, message="the other window to take the focus")
    world.invoke_action(n["id"], "default")
    wait_for(lambda: world.is_viewable(wid) and world.active_window() == wid, 10,
             message="the window to come back with the focus")
    assert "_NET_WM_STATE_HIDDEN" not in x11.wm_state(world.env, wid)
    # An action of a notification the program did not send does nothing.
    world.activate(other)
    wait_for(lambda: world.active_window() == other, 10, message="the other window to take the focus")
    world.invoke_action(n["id"] + 100, "default")
    time.sleep(SETTLE)
    assert world.active_window() == other


STANDARD = """
(function () {
  var before = Notification.permission;
  return Notification.requestPermission().then(function (asked) {
    var n = new Notification('t'.repeat(121), {body: 'Standard body'});
    return new Promise(function (resolve) {
      n.onshow = function () { resolve([before, asked, 'show', n.title.length, n.body]); };
      n.onerror = function () { resolve([before, asked, 'error']); };
    });
  });
})()
"""


def test_standard_notification_interface_goes_through_notify(world):
    wid = start_on_page(world, "notify-standard", case_page("standard", STANDARD)).wid
    world.close_window(wid)
    result = case_result(world, "standard")
    assert result["ok"], result
    assert result["value"] == ["granted", "granted", "show", 121, "Standard body"]
    (n,) = world.wait_notifications(1)
    assert (n["summary"], n["body"]) == ("t" * 119 + "\u2026", "Standard body")
    assert n["app_icon"] and n["actions"] == ["default", "Open olvary"]
    assert n["hints"].get("desktop-entry") == APP_ID


def test_standard_notification_shows_nothing_while_the_window_is_looked_at(world):
    code = "new Promise(function (r) { var n = new Notification('Seen', {body: 'x'}); n.onshow = function () { r('show'); }; })"
    wid = start_on_page(world, "notify-std-focused", case_page("focused", code, trigger="key")).wid
    world.activate(wid)
    wait_for(lambda: world.active_window() == wid, 10, message="the window to have the focus")
    world.key("a")
    result = case_result(world, "focused")
    assert result["ok"], result
    time.sleep(SETTLE)
    assert world.notifications() == []


FRAME_STANDARD = """
(function () {
  var before = Notification.permission;
  return Notification.requestPermission().then(function (asked) {
    try { new Notification('from frame', {body: location.href}); } catch (e) {}
    return [before === 'granted' ? 'granted' : 'not granted', asked];
  });
})()
"""


@pytest.mark.parametrize("origin", ["same", "other"])
def test_frames_get_denied_by_the_standard_interface(world, origin):
    frame_path = world.add_fixture("std-frame", case_page("frame", FRAME_STANDARD, trigger="load"))
    base = world.base_url if origin == "same" else world.other_origin
    top = case_page("top", "Notification.permission", trigger="load",
                    body='<iframe id="f" src="%s%s"></iframe>' % (base, frame_path))
    wid = start_on_page(world, "std-top", top).wid
    frame = case_result(world, "frame")
    assert frame["ok"] and frame["value"] == ["not granted", "denied"], frame
    assert case_result(world, "top")["value"] == "granted"
    world.close_window(wid)
    time.sleep(SETTLE)
    assert world.notifications() == []
    assert world.ever_mapped("olvary") == [wid]


PERMISSIONS = """
Promise.all([
  new Promise(function (resolve) {
    navigator.geolocation.getCurrentPosition(function () { resolve('granted'); },
                                             function (e) { resolve('error ' + e.code); });
  }),
  (navigator.mediaDevices && navigator.mediaDevices.getUserMedia
     ? navigator.mediaDevices.getUserMedia({audio: true, video: true})
         .then(function () { return 'granted'; }, function (e) { return 'refused ' + e.name; })
     : Promise.resolve('refused: no capture interface'))
])
"""


def test_location_camera_and_microphone_are_refused_without_a_prompt(world):
    wid = start_on_page(world, "permissions", case_page("perms", PERMISSIONS, trigger="load")).wid
    result = case_result(world, "perms")
    assert result["ok"], result
    geo, media = result["value"]
    assert geo == "error 1"  # PERMISSION_DENIED
    assert media.startswith("refused"), media
    # No dialog or other window came up.
    names = {e.get("name") for e in world.map_events() if e["event"] == "map"}
    assert world.ever_mapped("olvary") == [wid]
    assert names <= {"olvary", "Openbox", None, ""}, names


# Three standard notifications, each listening with onclick and with
# addEventListener; every click is reported with the notification's title
# and whether the handler saw that very object.
CLICKS = """
(function () {
  var send = window['olvary' + 'Test'].send;
  var made = ['first', 'second', 'third'].map(function (title) {
    var n = new Notification(title, {body: 'b'});
    n.onclick = function (e) {
      send('nclick', {title: title, via: 'onclick', same: this === n && e.target === n, type: e.type});
    };
    n.addEventListener('click', function (e) {
      send('nclick', {title: title, via: 'listener', same: e.target === n && e.currentTarget === n});
    });
    return n;
  });
  window.__made = made;
  return made.length;
})()
"""


def test_a_click_on_a_notification_fires_click_on_that_notification_object(world):
    host = TrayHost(world)
    wid = start_on_page(world, "notify-clicks", case_page("clicks", CLICKS)).wid
    host.wait_item()
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to go away")
    assert case_result(world, "clicks")["ok"]
    shown = world.wait_notifications(3)
    by_title = {n["summary"]: n for n in shown}
    t = time.time()
    world.invoke_action(by_title["second"]["id"], "default")
    wait_for(lambda: world.is_viewable(wid) and world.active_window() == wid, 10,
             message="the window to come back with the focus")
    wait_for(lambda: len([e for e in world.events("nclick") if e["received"] > t]) >= 2, 10,
             message="both click handlers")
    time.sleep(SETTLE)
    clicks = sorted((e["title"], e["via"], e["same"]) for e in world.events("nclick"))
    assert clicks == [("second", "listener", True), ("second", "onclick", True)]


def test_close_withdraws_the_notification_from_the_daemon(world):
    code = """
    new Promise(function (resolve) {
      var n = new Notification('Withdrawn', {body: 'soon'});
      n.onshow = function () { n.onclose = function () { resolve('closed'); }; n.close(); };
    })
    """
    wid = start_on_page(world, "notify-close", case_page("close", code)).wid
    world.close_window(wid)
    result = case_result(world, "close")
    assert result["ok"] and result["value"] == "closed", result
    (n,) = world.wait_notifications(1)
    closes = wait_for(lambda: world.notifications("CloseNotification") or None, 10, message="CloseNotification")
    assert [c["id"] for c in closes] == [n["id"]]


def test_a_burst_reaches_the_daemon_in_the_order_the_page_sent_it(world):
    code = """
    Promise.all([1, 2, 3, 4, 5].map(function (i) { return __OLVARY_DESKTOP__.notify('n' + i, 'burst'); }))
      .then(function () { return 'sent'; })
    """
    wid = start_on_page(world, "notify-burst", case_page("burst", code)).wid
    world.close_window(wid)
    assert case_result(world, "burst")["ok"]
    shown = world.wait_notifications(5)
    assert [n["summary"] for n in shown] == ["n1", "n2", "n3", "n4", "n5"]


XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
XFCE4_NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"


def bus_name_owned(world, name):
    r = world.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name])
    return r.returncode == 0 and "true" in r.stdout


def start_xfce4_notifyd(world):
    """Xfce's own notification daemon on the world's bus and display, with
    its settings daemon (the world's bus activates nothing)."""
    world.spawn("xfconfd", [XFCONFD])
    wait_for(lambda: bus_name_owned(world, "org.xfce.Xfconf"), 15, message="xfconfd on the bus")
    world.spawn("xfce4-notifyd", [XFCE4_NOTIFYD])
    wait_for(lambda: bus_name_owned(world, "org.freedesktop.Notifications"), 15, message="xfce4-notifyd on the bus")


def bubbles(world):
    r = world.run(["xdotool", "search", "--onlyvisible", "--class", "xfce4-notifyd"])
    return [int(w) for w in r.stdout.split()]


@pytest.mark.world(notifications=False)
@pytest.mark.parametrize("where", ["bubble", "button"])
def test_a_click_on_an_xfce4_notifyd_bubble_or_its_button_brings_the_window_and_reaches_the_page(world, where):
    # Debian 12's xfce4-notifyd (0.7) closes a clicked bubble as dismissed
    # (reason 2) without invoking the default action, which it shows only as
    # the "Open olvary" button.
    start_xfce4_notifyd(world)
    host = TrayHost(world)
    wid = start_on_page(world, "notify-xfce", case_page("clicks", CLICKS)).wid
    host.wait_item()
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to go away")
    assert case_result(world, "clicks")["ok"]
    # The three bubbles stack from the top right, in the order sent.
    wait_for(lambda: len(bubbles(world)) == 3, 15, message="three bubbles on the screen")
    tops = sorted((world.geometry(b)[1], b) for b in bubbles(world))
    x, y, w, h = world.geometry(tops[1][1])
    t = time.time()
    if where == "bubble":
        world.click(x + w // 4, y + 12)  # the icon and title, away from the button
    else:
        world.click(x + w - 30, y + h - 25)  # "Open olvary", at the bottom right
    wait_for(lambda: world.is_viewable(wid) and world.active_window() == wid, 10,
             message="the window to come back with the focus")
    wait_for(lambda: len([e for e in world.events("nclick") if e["received"] > t]) >= 2, 10,
             message="both click handlers")
    time.sleep(SETTLE)
    clicks = sorted((e["title"], e["via"], e["same"]) for e in world.events("nclick"))
    assert clicks == [("second", "listener", True), ("second", "onclick", True)]
