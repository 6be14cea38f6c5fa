"""Checks of the harness itself, without the program: each far end that the
program's tests rely on must record what reached it."""

import json
import os
import urllib.request

import pytest

from harness import wait_for
from harness.world import HERE, PYTHON


def fetch(world, path, host="localhost"):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (world.port, path),
                                 headers={"Host": "%s:%d" % (host, world.port)})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.status, r.read().decode("utf-8")


def test_dev_web_app_pages_and_request_log(world):
    status, app = fetch(world, "/app")
    assert status == 200
    assert "<title>olvary</title>" in app
    assert 'placeholder="Add a task\u2026"' in app
    status, inbox = fetch(world, "/lists/inbox?sort=due")
    assert status == 200 and "<input id=\"add-box\"" not in inbox and "/lists/inbox" in inbox
    # The other loopback name is the second origin that pages link to.
    assert 'href="http://127.0.0.1:%d/lists/other"' % world.port in inbox
    _, late = fetch(world, "/app?delay=2000")
    assert '<input id="add-box"' in late.split("<template")[1]  # rendered by script, not at once

    world.log()  # reading the log is not itself logged
    served = world.served()
    assert [(r["method"], r["path"], r["host"]) for r in served] == [
        ("GET", "/app", "localhost:%d" % world.port),
        ("GET", "/lists/inbox?sort=due", "localhost:%d" % world.port),
        ("GET", "/app?delay=2000", "localhost:%d" % world.port),
    ]
    world.reset_log()
    assert world.served() == []

    # Adding a task keeps it for the next render of /app.
    req = urllib.request.Request("http://127.0.0.1:%d/app/todos" % world.port, method="POST",
                                 data=json.dumps({"text": "Call <Mum>"}).encode(),
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        assert r.status == 201
    assert "<span>Call &lt;Mum&gt;</span>" in fetch(world, "/app")[1]


def test_page_events_from_a_real_webkit_page(world):
    world.configure_app(draft="buy milk")
    # Focus and select the add box from the page itself; the report carries
    # the selection as it is after the focusing code has run.
    focus_code = "var b=document.getElementById('add-box'); b.focus(); b.select();"
    notify_code = "olvaryTest.notify('a','b')"
    views = [world.spawn("pageview%d" % i, [PYTHON, str(HERE / "pageview.py"), world.url(path)])
             for i, path in enumerate(["/app?delay=300",
                                       "/app?run=" + urllib.request.quote(focus_code),
                                       "/lists/x?run=" + urllib.request.quote(notify_code)])]

    load = world.wait_load("/app?delay=300")
    assert load["title"] == "olvary"
    assert load["bridge_present"] is False and load["in_frame"] is False
    assert load["timing"]["loadEventStart"] > 0
    world.wait_event("rendered", lambda e: e["delay_ms"] == 300)

    focus = world.wait_event("focus")
    assert focus["value"] == "buy milk" and focus["all_selected"] is True
    assert focus["href"].startswith(world.base_url + "/app?run=")

    # The notify helper without the desktop bridge reports its absence.
    bridge = world.wait_event("bridge")
    assert bridge["present"] is False and "/lists/x?run=" in bridge["href"]
    assert all(v.poll() is None for v in views)


def test_cross_origin_iframe_is_served_from_the_other_name(world):
    world.spawn("pageview", [PYTHON, str(HERE / "pageview.py"), world.url("/fixture/cross-origin-iframe")])
    frame = world.wait_load("/fixture/frame")
    assert frame["in_frame"] is True
    assert frame["href"] == "http://127.0.0.1:%d/fixture/frame" % world.port
    assert world.wait_served("/fixture/frame")["host"] == "127.0.0.1:%d" % world.port


def test_added_fixture_reports_its_load(world):
    path = world.add_fixture("plain", "<!doctype html><html><head><title>t</title></head><body>hi</body></html>")
    world.spawn("pageview", [PYTHON, str(HERE / "pageview.py"), world.url(path)])
    assert world.wait_load(path)["title"] == "t"


def test_gio_open_reaches_the_test_browser(world):
    for url in ("http://x.invalid/", "https://y.invalid/a?b=c", "mailto:someone@example.invalid"):
        r = world.run(["gio", "open", url])
        assert r.returncode == 0, r.stderr
    assert world.wait_browser(3) == ["http://x.invalid/", "https://y.invalid/a?b=c",
                                     "mailto:someone@example.invalid"]


@pytest.mark.world(browser=False)
def test_without_a_default_browser_gio_open_fails(world):
    r = world.run(["gio", "open", "http://x.invalid/"])
    assert r.returncode != 0
    assert world.browser_opened() == []


NOTIFY = ["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
          "--object-path", "/org/freedesktop/Notifications"]


def test_notification_daemon_records_notify(world):
    r = world.run(NOTIFY + ["--method", "org.freedesktop.Notifications.Notify", "olvary", "0", "",
                            "Reminder", "Water the plants", "[]",
                            "{'desktop-entry': <'com.olvary.desktop'>, 'urgency': <byte 1>}", "int32 -1"])
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "(uint32 1,)"
    r = world.run(NOTIFY + ["--method", "org.freedesktop.Notifications.GetServerInformation"])
    assert r.returncode == 0 and "olvary-test-notifyd" in r.stdout
    (n,) = world.notifications()
    assert {k: n[k] for k in ("app_name", "replaces_id", "app_icon", "summary", "body", "actions",
                              "hints", "timeout")} == {
        "app_name": "olvary", "replaces_id": 0, "app_icon": "", "summary": "Reminder",
        "body": "Water the plants", "actions": [],
        "hints": {"desktop-entry": "com.olvary.desktop", "urgency": 1}, "timeout": -1}
    # A new notification gets the next id; one that replaces keeps its id.
    for replaces, expect in (("0", "(uint32 2,)"), ("1", "(uint32 1,)")):
        r = world.run(NOTIFY + ["--method", "org.freedesktop.Notifications.Notify", "x", replaces, "",
                                "S" + replaces, "B", "['default', 'Open']", "{}", "5000"])
        assert r.returncode == 0 and r.stdout.strip() == expect, r.stderr
    assert [(n["summary"], n["id"], n["actions"], n["timeout"]) for n in world.notifications()] == [
        ("Reminder", 1, [], -1), ("S0", 2, ["default", "Open"], 5000), ("S1", 1, ["default", "Open"], 5000)]


@pytest.mark.world(notify_delay=3.0)
def test_slow_notification_daemon_holds_replies(world):
    r = world.run(NOTIFY + ["--timeout", "1", "--method", "org.freedesktop.Notifications.Notify",
                            "olvary", "0", "", "s", "b", "[]", "{}", "int32 -1"])
    assert r.returncode != 0 and "Timeout" in r.stderr
    assert len(world.notifications()) == 1  # recorded all the same


@pytest.mark.world(notifications=False)
def test_notification_daemon_can_be_left_out(world):
    r = world.run(NOTIFY + ["--method", "org.freedesktop.Notifications.GetCapabilities"])
    assert r.returncode != 0 and "ServiceUnknown" in r.stderr


@pytest.mark.world(screen="1024x768x24")
def test_screen_size_windows_and_map_record(world):
    r = world.run(["xdpyinfo"])
    assert "1024x768 pixels" in r.stdout
    world.spawn("pageview", [PYTHON, str(HERE / "pageview.py"), world.url("/settings"), "olvary"])
    wid = world.wait_window("olvary", viewable=True)
    assert world.ever_mapped("olvary") == [wid]
    x, y, w, h = world.geometry(wid)
    assert (w, h) == (900, 700)
    wait_for(lambda: world.active_window() == wid, 10, message="the new window to be active")
    world.minimize(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="minimised window to unmap")
    world.activate(wid)
    wait_for(lambda: world.is_viewable(wid), 10, message="window back")
    # A close request through the window manager reaches the client, which
    # quits: the window is destroyed and the map record says it was there.
    world.close_window(wid)
    wait_for(lambda: world.map_state(wid) is None, 10, message="closed window to go")
    kinds = [e["event"] for e in world.map_events() if e["wid"] == wid]
    assert kinds[0] == "create" and "map" in kinds and kinds[-1] == "destroy"


def test_teardown_leaves_nothing_behind(tmp_path):
    from harness import World
    w = World().start_all()
    w.spawn("stray", ["sh", "-c", "setsid sleep 300 & sleep 300"])
    root = w.root
    w.close()
    assert w.leftovers == []
    assert not os.path.exists(root)
