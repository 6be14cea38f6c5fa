"""The page's context menu, driven with the pointer and the keyboard the way
a user does: no Back / Forward / Stop, Reload and Copy kept, and spelling
suggestions in text fields (dictionaries from the setup command)."""

import time

import pytest

from bridge_pages import open_first
from harness import wait_for, x11

pytestmark = pytest.mark.program

REPORT = """
<script>
(function () {
  window.addEventListener('pageshow', function (e) { window['olvary' + 'Test'].send('shown', {persisted: e.persisted}); });
  document.addEventListener('input', function (e) {
    var t = e.target;
    var value = t.value !== undefined ? t.value : t.textContent;
    window['olvary' + 'Test'].send('typed', {id: t.id, value: value, word: t.value === undefined ? wordRect(t.id, 'wrold') : null});
  });
  window.wordRect = function (id, word) {
    var el = document.getElementById(id);
    var text = el.firstChild;
    var at = text.textContent.indexOf(word);
    if (at < 0) return null;
    var range = document.createRange();
    range.setStart(text, at);
    range.setEnd(text, at + word.length);
    var r = range.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height];
  };
})();
</script>
"""


def page(title, body=""):
    return ("<!doctype html><html lang='en'><head><meta charset='utf-8'><title>%s</title></head>"
            "<body style='margin:0'><h1 id='title'>%s</h1>%s%s</body></html>" % (title, title, body, REPORT))


def start_on(world, path, env=None):
    open_first(world, path)
    world.start(env_overrides=env)
    wid = world.wait_window(viewable=True)
    world.wait_load(path)
    world.activate(wid)
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
    return wid


def at(world, wid, rect):
    x, y, _w, _h = world.geometry(wid)
    left, top, width, height = rect
    return x + left + width / 2, y + top + height / 2


def menu_first_item(world, x, y):
    """Right-click at (x, y), then pick the menu's first item with the keyboard."""
    world.click(x, y, button=3)
    time.sleep(1.0)  # the menu is up
    world.key("Down")
    time.sleep(0.3)
    world.key("Return")


def test_first_item_on_the_page_is_reload_not_back(world):
    second = world.add_fixture("second", page("second"))
    first = world.add_fixture("first", page(
        "first", "<script>if (!sessionStorage.getItem('went')) { sessionStorage.setItem('went', '1');"
                 " setTimeout(function () { location.assign('%s'); }, 300); }</script>" % second))
    wid = start_on(world, first)
    load = world.wait_load(second)
    x, y, w, h = world.geometry(wid)
    t = time.time()
    # An empty spot of the page: the menu has no link, image or text items.
    menu_first_item(world, x + w / 2, y + h - 40)
    # Reload: the second page loads again; Back would have shown the first.
    world.wait_load(second, after=t)
    time.sleep(1)
    assert [e for e in world.events("shown") if e["received"] > t and "first" in e["href"]] == []
    assert load


def test_copy_is_in_the_menu_of_selected_text(world):
    body = ("<p id='words' style='font-size:28px'>copy these words</p>"
            "<textarea id='box' style='width:400px;height:60px'></textarea>"
            "<script>window.addEventListener('load', function () {"
            " getSelection().selectAllChildren(document.getElementById('words')); });</script>")
    path = world.add_fixture("copy", page("copy", body))
    wid = start_on(world, path)
    load = world.wait_load(path)
    menu_first_item(world, *at(world, wid, load["rects"]["words"]))
    time.sleep(0.5)
    world.click(*at(world, wid, load["rects"]["box"]))
    t = time.time()
    world.key("ctrl+v")
    typed = world.wait_event("typed", lambda e: e["id"] == "box", after=t)
    assert typed["value"] == "copy these words"


@pytest.mark.parametrize("env", [
    # The user's locale is American English; its dictionary comes from the setup command.
    {"LANG": "en_US.UTF-8", "LC_ALL": None},
    # No locale at all (C): American English too.
    {"LANG": None, "LC_ALL": None},
], ids=["en_US", "C"])
def test_misspelled_word_gets_suggestions_in_the_menu(world, env):
    body = ("<div id='ed' contenteditable='true' spellcheck='true' "
            "style='font-size:28px;width:600px;min-height:50px;border:1px solid #888'></div>")
    path = world.add_fixture("spell", page("spell", body))
    wid = start_on(world, path, env=env)
    load = world.wait_load(path)
    world.click(*at(world, wid, load["rects"]["ed"]))
    x11.xdotool(world.env, "type", "--delay", "40", "hello wrold ")
    typed = world.wait_event("typed", lambda e: e["value"].strip() == "hello wrold" and e["word"])
    time.sleep(1.5)  # checking runs as the user types
    t = time.time()
    # Right-click on the word where the page measured it.
    menu_first_item(world, *at(world, wid, typed["word"]))
    typed = world.wait_event("typed", lambda e: "wrold" not in e["value"], after=t)
    words = typed["value"].split()
    assert len(words) == 2 and words[0] == "hello" and words[1] != "wrold" and words[1].isalpha(), typed
