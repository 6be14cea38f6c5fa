"""The benchmark's heavy page in a real WebKit page: it builds its list from
its own script, shows the item of its address, routes a deep link handed to
its hook in place, leaves the hook out when asked, and serves its script and
images as immutable. No program binary needed."""

import json
import urllib.parse
import urllib.request

from harness.world import HERE, PYTHON


def get(world, path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (world.port, path), timeout=60) as r:
        return r.status, dict(r.headers), r.read()


def test_heavy_page_files_are_generated_and_cached_for_good(world):
    _, _, body = get(world, "/__heavy")
    sizes = json.loads(body)
    assert sizes["items"] == 2000
    assert 2_900_000 <= sizes["script_bytes"] <= 3_200_000
    assert 550_000 <= sizes["image_bytes"] <= 700_000
    for path in [sizes["script"]] + sizes["images"]:
        status, headers, data = get(world, path)
        assert status == 200 and data
        assert headers["Cache-Control"] == "public, max-age=31536000, immutable"
    _, headers, page = get(world, "/heavy")
    assert headers["Cache-Control"] == "no-store"
    assert sizes["script"].encode() in page
    # /app serves it when the bench asks, and goes back to the small page.
    world.configure_app(app="heavy")
    assert sizes["script"].encode() in get(world, "/app")[2]
    world.configure_app(app=None)
    assert sizes["script"].encode() not in get(world, "/app")[2]


def test_heavy_page_shows_its_item_and_routes_the_hook_in_place(world):
    route = "window.__olvaryNavigate(location.origin + '/heavy?item=5')"
    outside = "window.__olvaryNavigate(location.origin + '/lists/inbox')"
    world.spawn("pageview", [PYTHON, str(HERE / "pageview.py"), world.url(
        "/heavy?item=17&run=" + urllib.parse.quote("%s + ',' + %s" % (outside, route)))])
    first = world.wait_event("shown", lambda e: e["item"] == "17")
    assert first["via"] == "load" and first["shown_at"] > 0
    ran = world.wait_event("run")
    # Another path is refused (the program then loads it); the item is routed.
    assert ran == {**ran, "ok": True, "result": "false,true"}
    routed = world.wait_event("shown", lambda e: e["item"] == "5")
    assert routed["via"] == "hook" and routed["href"].endswith("/heavy?item=5")
    assert routed["shown_at"] >= first["shown_at"]
    assert [r["path"] for r in world.served() if r["path"].startswith("/heavy")] == [
        "/heavy?item=17&run=" + urllib.parse.quote("%s + ',' + %s" % (outside, route))]
    # Every row got its image from the six files.
    assert len({r["path"] for r in world.served() if r["path"].endswith(".png")}) == 6


def test_heavy_page_without_the_hook(world):
    world.spawn("pageview", [PYTHON, str(HERE / "pageview.py"), world.url(
        "/heavy?nohook&run=" + urllib.parse.quote("typeof window.__olvaryNavigate"))])
    assert world.wait_event("run")["result"] == "undefined"
