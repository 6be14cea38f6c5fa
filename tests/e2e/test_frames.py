"""Frames inside the web app's page, as a hostile page would use them: what
they may load, what they can hand to the system, and window.open."""

import time

import pytest

from harness import wait_for
from harness.pages import page_file
from harness.program import SETTLE, start_on_page
from harness.util import install_recording_handler

pytestmark = pytest.mark.program

# How long a hostile frame is left to try before the counts are read: the
# settle time twice, as the looping frames try again and again.
ATTACK = 2 * SETTLE


def install_xevil_handler(world):
    """A handler for the made-up scheme xevil:, counting its launches."""
    log = install_recording_handler(world, "xevil-handler", "x-scheme-handler/xevil")
    return lambda: [l for l in log.read_text().splitlines() if l]


def test_frames_launch_nothing_by_themselves(world):
    launched = install_xevil_handler(world)
    other = world.other_origin
    # Each frame reports once it has made its attempts (and is still there).
    world.add_fixture("loop", page_file("frames/loop.html", who="loop"))
    world.add_fixture("sandboxed-loop", page_file("frames/loop.html", who="sandboxed"))
    world.add_fixture("fifty", page_file("frames/fifty.html"))
    # The frames come once the page has loaded (a frame that keeps
    # navigating would hold back the page's own load event).
    top = page_file("frames/frames-attack.html", other=other)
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
    path = world.add_fixture("app-navigates", page_file("frames/app-navigates.html"))
    since = time.time()
    later = world.start(["olvary://fixture/app-navigates"])
    assert later.wait(15) == 0
    world.wait_load(path, after=since)
    wait_for(lambda: "xevil://from-the-app" in prog.stderr_text(), 10, message="the refusal")
    time.sleep(SETTLE)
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
    world.add_fixture("clicky", page_file("frames/clicky.html", other=other))
    world.add_fixture("landed", page_file("frames/landed.html"))
    prog, wid, top = start_on_page(world, "frame-clicks", page_file("frames/frame-clicks.html", other=other))
    frame = world.wait_load("/fixture/clicky")

    click_in_frame(world, wid, top, frame, "frame", "mail")
    assert world.wait_browser(1) == ["mailto:frame@example.invalid"]

    # One click, many attempts: one launch in all.
    click_in_frame(world, wid, top, frame, "frame", "many")
    wait_for(lambda: len(launched()) + len(world.browser_opened()) >= 2, 10, message="a launch for the click")
    time.sleep(SETTLE)
    assert len(launched()) + len(world.browser_opened()) == 2, (launched(), world.browser_opened())

    # A foreign link clicked in the frame loads in the frame, as in a browser.
    since = time.time()
    opened = world.browser_opened()
    click_in_frame(world, wid, top, frame, "frame", "foreign")
    landed = world.wait_load("/fixture/landed", after=since)
    assert landed["in_frame"] and landed["href"] == other + "/fixture/landed"
    time.sleep(SETTLE)
    assert world.browser_opened() == opened
    assert prog.stderr_text() == ""


def test_window_open_from_the_app_needs_no_gesture_and_foreign_frames_need_one(world):
    base, other = world.base_url, world.other_origin
    world.add_fixture("opener-frame", page_file("frames/opener-frame.html"))
    prog, _wid, _load = start_on_page(world, "app-opens", page_file("frames/app-opens.html", other=other))
    expected = sorted([base + "/help/scripted-click", base + "/help/after-fetch"])
    world.wait_browser(2)
    time.sleep(SETTLE * 2)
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
    world.add_fixture("top-looper", page_file("frames/top-looper.html"))
    prog, wid, top = start_on_page(world, "top-looped", page_file("frames/top-looped.html", other=other))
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
