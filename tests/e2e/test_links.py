"""Links and new windows in the real program: what loads in the window, what
goes to the test browser, and that no second window is ever created."""

import time

import pytest

from harness import wait_for
from harness.pages import open_first
from harness.program import SETTLE

pytestmark = pytest.mark.program


def links_page(world):
    port = world.port
    return """<!doctype html><html><head><meta charset="utf-8"><title>links</title>
<style>body{margin:0;font:16px sans-serif} a,button{display:block;margin:4px 8px;width:max-content}</style>
</head><body>
<a id="same" href="/lists/inbox">same origin</a>
<a id="https" href="https://localhost:%(port)d/app">same host over https</a>
<a id="sub" href="http://sub.localhost:%(port)d/app">subdomain</a>
<a id="other-host" href="http://127.0.0.1:%(port)d/lists/other">same server, other host</a>
<a id="mailto" href="mailto:someone@example.invalid?subject=Hi">mail</a>
<a id="tel" href="tel:+1555">no handler</a>
<a id="blank" href="http://other.invalid/blank" target="_blank">new tab</a>
<a id="blank-span" href="http://other.invalid/span" target="_blank">link <span id="blank-span-inner">span inside</span></a>
<a id="blank-img" href="http://other.invalid/img" target="_blank"><img id="blank-img-inner" alt="" width="40" height="16"
 src="data:image/svg+xml,%%3Csvg xmlns='http://www.w3.org/2000/svg' width='40' height='16'%%3E%%3Crect width='40' height='16'/%%3E%%3C/svg%%3E"></a>
<a id="blank-same" href="/settings" target="_blank">own page in a new tab</a>
<a id="self" href="/settings?self=1" target="_self">target self</a>
<a id="about" href="about:blank">about:blank</a>
<a id="data" href="data:text/html,hello">data</a>
<button id="open" type="button" onclick="window.open('/lists/opened')">window.open</button>
<a id="cancelled" href="http://other.invalid/cancelled" target="_blank">cancelled in the capture phase</a>
<script>
window.addEventListener('click', function (e) {
  if (e.target.id === 'cancelled') e.preventDefault();
}, true);
</script>
</body></html>""" % {"port": port}


def start_on_links(world):
    path = world.add_fixture("links-cases", links_page(world))
    open_first(world, path)
    world.start()
    wid = world.wait_window(viewable=True)
    load = world.wait_load(path)
    return wid, load, path


def click(world, wid, load, element_id, modifier=None):
    x, y, _w, _h = world.geometry(wid)
    left, top, width, height = load["rects"][element_id]
    if modifier:
        world.keydown(modifier)
    try:
        world.click(x + left + min(width / 2, 10), y + top + height / 2)
    finally:
        if modifier:
            world.keyup(modifier)


def assert_page_stayed(world, path, since):
    assert not [e for e in world.events("unload") if e["received"] > since]
    assert not [e for e in world.events("load") if e["received"] > since]


def assert_only_the_main_window(world, wid):
    # (The tray may keep an unmapped helper window of the same name.)
    assert world.windows(visible_only=True) == [wid]
    assert world.ever_mapped("olvary") == [wid]


def test_foreign_links_and_new_windows_go_to_the_browser(world):
    wid, load, path = start_on_links(world)
    since = time.time()
    base, port = world.base_url, world.port
    expected = []
    for element_id, modifier, url in [
        ("https", None, "https://localhost:%d/app" % port),
        ("sub", None, "http://sub.localhost:%d/app" % port),
        ("other-host", None, "http://127.0.0.1:%d/lists/other" % port),
        ("mailto", None, "mailto:someone@example.invalid?subject=Hi"),
        ("blank", None, "http://other.invalid/blank"),
        ("blank", "ctrl", "http://other.invalid/blank"),
        ("blank-span-inner", None, "http://other.invalid/span"),
        ("blank-img-inner", "ctrl", "http://other.invalid/img"),
        ("blank-same", None, base + "/settings"),
        ("open", None, base + "/lists/opened"),
    ]:
        click(world, wid, load, element_id, modifier)
        expected.append(url)
        world.wait_browser(len(expected), timeout=15)
        assert world.browser_opened() == expected, element_id
    # No program handles tel: here: the failure to open it is dropped silently.
    click(world, wid, load, "tel")
    time.sleep(SETTLE)
    assert world.browser_opened() == expected  # each once
    assert_page_stayed(world, path, since)
    # Nothing was fetched for the other origin on the same server, and no
    # second window ever appeared.
    assert not [r for r in world.served() if r["path"].startswith("/lists/")]
    assert_only_the_main_window(world, wid)
    assert world.programs[0].stderr_text() == ""


def test_click_cancelled_by_the_page_is_left_alone(world):
    wid, load, path = start_on_links(world)
    since = time.time()
    click(world, wid, load, "cancelled")
    time.sleep(SETTLE)
    assert world.browser_opened() == []
    assert_page_stayed(world, path, since)


@pytest.mark.parametrize("element_id,target", [
    ("same", "/lists/inbox"),
    ("self", "/settings?self=1"),
])
def test_same_origin_links_load_in_the_window(world, element_id, target):
    wid, load, _path = start_on_links(world)
    since = time.time()
    click(world, wid, load, element_id)
    loaded = world.wait_load(target, after=since)
    assert loaded["href"] == world.base_url + target
    assert world.browser_opened() == []
    assert_only_the_main_window(world, wid)


@pytest.mark.parametrize("element_id", ["about", "data"])
def test_about_and_data_addresses_are_not_sent_to_the_browser(world, element_id):
    wid, load, path = start_on_links(world)
    since = time.time()
    click(world, wid, load, element_id)
    if element_id == "about":
        # about:blank replaces the page in the window.
        world.wait_event("unload", lambda e: e["href"].endswith(path), after=since, timeout=15)
    time.sleep(SETTLE)
    assert world.browser_opened() == []
    assert_only_the_main_window(world, wid)


@pytest.mark.parametrize("target,reaches_server", [
    # A foreign address that answers: judged when its response arrives.
    ("{other}/lists/scripted", True),
    # One that never answers: handed over when its load fails.
    ("http://other.invalid/scripted", False),
])
def test_script_navigation_of_the_page_to_a_foreign_address_goes_to_the_browser(world, target, reaches_server):
    target = target.format(other=world.other_origin)
    html = ("<!doctype html><html><head><meta charset='utf-8'><title>scripted</title></head><body>"
            "<p id='p'>scripted</p><script>window.addEventListener('load', function () {"
            " setTimeout(function () { location.href = '%s'; }, 300); });</script></body></html>" % target)
    path = world.add_fixture("scripted", html)
    open_first(world, path)
    world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load(path)
    since = time.time()
    assert world.wait_browser(1) == [target]
    time.sleep(SETTLE)
    assert world.browser_opened() == [target]
    assert_page_stayed(world, path, since)
    assert_only_the_main_window(world, wid)
    foreign = [r for r in world.served() if r["host"] == "127.0.0.1:%d" % world.port]
    assert bool(foreign) == reaches_server


def test_cross_origin_frame_loads_inside_the_page(world):
    path = "/fixture/cross-origin-iframe"
    open_first(world, path)
    world.start()
    world.wait_window(viewable=True)
    top = world.wait_load(path)
    assert top["bridge_present"] and top["quick_add_present"]
    frame = world.wait_load("/fixture/frame")
    assert frame["href"] == world.other_origin + "/fixture/frame" and frame["in_frame"]
    # Only the top page gets the page bridge script.
    assert frame["bridge_present"] is False
    assert world.browser_opened() == []

    # A new-tab link inside the frame (no interceptor there) still goes to the
    # browser through the new-window rule, and the frame stays.
    since = time.time()
    x, y, _w, _h = world.geometry(world.wait_window(viewable=True))
    fx, fy, _fw, _fh = top["rects"]["frame"]
    lx, ly, lw, lh = frame["rects"]["frame-link-blank"]
    world.click(x + fx + lx + min(lw / 2, 10), y + fy + ly + lh / 2)
    assert world.wait_browser(1) == ["http://other.invalid/from-frame"]
    time.sleep(SETTLE)
    assert world.browser_opened() == ["http://other.invalid/from-frame"]
    assert not [e for e in world.events("unload") if e["received"] > since]
