"""Deep links handed to a running copy whose page routes them itself
(`window.__olvaryNavigate`): the page shows the mapped address in place,
without a reload; a page without a working hook, and a page whose only hook
is in a frame, get the navigation as before."""

import time
from urllib.parse import quote

import pytest

from bridge_pages import open_first
from harness import x11

pytestmark = pytest.mark.program

SETTLE = 1.5
TARGET = "/app?item=abc"


def with_run(path, code):
    return path + ("&" if "?" in path else "?") + "run=" + quote(code)


def hook(then):
    """A test hook in place of the web app's own: it reports its call."""
    return "window.__olvaryNavigate = function (a) { olvaryTest.send('hook', {address: a}); %s };" % then


def start_on(world, path, ran=True):
    """A running copy whose window shows path (its first page is sent there);
    waits until the page's run= code has run."""
    open_first(world, path)
    prog = world.start()
    world.wait_window(viewable=True)
    world.wait_load(path)
    if ran:
        world.wait_event("run")
    return prog


def hand_over(world, link):
    since = time.time()
    later = world.start([link])
    assert later.wait(15) == 0
    return since


def pages_served_since(world, since):
    return [r["path"] for r in world.served() if r["time"] > since and not r["path"].startswith("/favicon")]


def test_hook_shows_the_item_in_place_and_keeps_what_is_typed(world):
    typed = "half a thought"
    watch_box = ("var box = document.getElementById('add-box'); box.focus();"
                 "box.addEventListener('input', function () { olvaryTest.send('typed', {value: box.value}); });")
    first = with_run("/app", watch_box)
    prog = start_on(world, first)
    x11.xdotool(world.env, "type", "--delay", "30", typed)
    world.wait_event("typed", lambda e: e["value"] == typed)

    since = hand_over(world, "olvary://item/abc")
    routed = world.wait_event("routed", timeout=10)
    # The mapped address, exactly; the page's own address follows it.
    assert routed["address"] == world.base_url + TARGET
    assert routed["href"] == world.base_url + TARGET
    assert routed["add_box"] == typed

    # A second link goes the same way.
    hand_over(world, "olvary://item/x y")
    second = world.wait_event("routed", lambda e: e["item"] == "x%20y", timeout=10)
    assert second["address"] == world.base_url + "/app?item=x%2520y"
    assert second["add_box"] == typed

    time.sleep(SETTLE)
    assert pages_served_since(world, since) == []
    assert [e["href"] for e in world.events("load")] == [world.base_url + first]
    assert world.events("unload") == []
    world.wait_window(viewable=True)
    assert prog.running()


FALLBACKS = [
    # (id, code run on the page first, link, page it must load, the hook reports its call)
    ("missing", "delete window.__olvaryNavigate", "olvary://item/abc", TARGET, False),
    ("throws", hook("throw new Error('not now')"), "olvary://item/abc", TARGET, True),
    ("false", hook("return false"), "olvary://item/abc", TARGET, True),
    ("truthy", hook("return 'true'"), "olvary://item/abc", TARGET, True),
    ("promise", hook("return Promise.resolve(true)"), "olvary://item/abc", TARGET, True),
    # Longer than the bound: the window does not wait for it.
    ("blocks", hook("var end = Date.now() + 4000; while (Date.now() < end) {} return true"),
     "olvary://item/abc", TARGET, None),
    # The web app's own router leaves pages it cannot show to the program.
    ("app-refuses", "0", "olvary://lists/inbox?sort=due", "/lists/inbox?sort=due", False),
]


@pytest.mark.parametrize("code,link,target,reports", [c[1:] for c in FALLBACKS], ids=[c[0] for c in FALLBACKS])
def test_page_without_a_working_hook_is_navigated(world, code, link, target, reports):
    prog = start_on(world, with_run("/app", code))
    since = hand_over(world, link)
    load = world.wait_load(target, after=since, timeout=15)
    assert load["href"] == world.base_url + target
    assert pages_served_since(world, since) == [target]
    if reports is not None:
        called = [e["address"] for e in world.events("hook")]
        assert called == ([world.base_url + target] if reports else [])
    assert world.events("routed") == []
    assert prog.running()


def test_a_frames_hook_is_never_called(world):
    """The top-level page has no hook; the frame in it is the web app's /app,
    router and all. (A top-level page of another origin cannot run script in
    this window: other addresses go to the browser, and the engine refuses
    top-level data: navigations; the origin test is in the unit tests.)"""
    framed = world.add_fixture("framed-app", "<!doctype html><title>framed</title>"
                                             "<iframe id='frame' src='/app?item=frame'></iframe>")
    prog = start_on(world, framed, ran=False)
    world.wait_load("/app?item=frame")
    since = hand_over(world, "olvary://item/abc")
    load = world.wait_load(TARGET, after=since, timeout=15)
    assert load["href"] == world.base_url + TARGET
    assert pages_served_since(world, since) == [TARGET]
    assert world.events("routed") == []
    assert prog.running()


def test_first_start_with_a_deep_link_loads_its_page(world):
    """The window's first page has the router, yet the start's own link is
    loaded as before: /app first, then the linked page."""
    prog = world.start(["olvary://item/abc"])
    load = world.wait_load(TARGET)
    assert load["href"] == world.base_url + TARGET
    time.sleep(SETTLE)
    assert pages_served_since(world, 0) == ["/app", TARGET]
    assert world.events("routed") == []
    assert prog.running()
