"""The page's quick-add hook (`__olvaryQuickAdd`) in the real program: with
the add box on the page, and without it (navigation to /app, then the search
for the box that the web app renders late)."""

import time
from urllib.parse import quote

import pytest

from harness.pages import open_first
from harness.program import SETTLE

pytestmark = pytest.mark.program


def start_calling_hook_on(world, path):
    """The window's first page is path, which calls the hook once it has loaded."""
    sep = "&" if "?" in path else "?"
    target = path + sep + "run=" + quote("__olvaryQuickAdd()")
    open_first(world, target)
    world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load(target)
    return wid, target


def test_box_on_the_page_gets_focus_with_its_text_selected(world):
    wid, target = start_calling_hook_on(world, "/app?draft=" + quote("buy milk"))
    focus = world.wait_event("focus")
    assert focus["href"] == world.base_url + target
    assert focus["active"] and focus["value"] == "buy milk"
    assert (focus["selection_start"], focus["selection_end"]) == (0, len("buy milk"))
    run = world.wait_event("run")
    assert run["ok"]
    time.sleep(SETTLE)
    # No navigation: the page that called the hook is still the only /app load.
    assert [e["href"] for e in world.events("load")] == [world.base_url + target]
    assert not world.events("unload")


def test_without_box_goes_to_app_and_focuses_the_late_box(world):
    world.configure_app(delay_ms=2000, draft="draft text")
    start_calling_hook_on(world, "/lists/inbox")
    landed = world.wait_load("/app")
    assert landed["href"] == world.base_url + "/app"
    rendered = world.wait_event("rendered")
    focus = world.wait_event("focus")
    assert focus["href"] == world.base_url + "/app"
    assert focus["active"] and focus["all_selected"] and focus["value"] == "draft text"
    # Found by the first look after the web app rendered it (looks are 100 ms apart).
    assert 0 <= focus["ts"] - rendered["ts"] < 1000
    served = [r["path"] for r in world.served()]
    assert served.count("/app") == 2  # the redirected first page, then the hook's navigation


def test_box_rendered_after_eleven_seconds_is_not_focused_nor_after_reload(world):
    world.configure_app(delay_ms=11000)
    wid, _ = start_calling_hook_on(world, "/lists/inbox")
    landed = world.wait_load("/app")
    rendered = world.wait_event("rendered", timeout=30)
    assert rendered["href"] == world.base_url + "/app"
    time.sleep(SETTLE)
    assert world.events("focus") == []

    # A new /app document (the flag was consumed by the first one) does not
    # look for the box either, even when the box comes quickly.
    world.configure_app(delay_ms=300)
    since = time.time()
    x, y, _w, _h = world.geometry(wid)
    left, top, width, height = landed["rects"]["nav-app"]
    world.click(x + left + width / 2, y + top + height / 2)
    world.wait_event("rendered", lambda e: e["delay_ms"] == 300, after=since)
    time.sleep(SETTLE)
    assert world.events("focus") == []
