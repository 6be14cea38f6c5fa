"""The page's context menu, driven with the pointer and the keyboard the way
a user does: no Back / Forward / Stop, Reload and Copy kept, and spelling
suggestions in text fields (dictionaries from the setup command)."""

import time

import pytest

from harness import program, wait_for, x11
from harness.program import SETTLE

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
  document.addEventListener('copy', function () { window['olvary' + 'Test'].send('copied', {}); });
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
    return program.start_on(world, path, env_overrides=env, activate=True).wid


def at(world, wid, rect):
    x, y, _w, _h = world.geometry(wid)
    left, top, width, height = rect
    return x + left + width / 2, y + top + height / 2


def menu_first_item(world, x, y):
    """Right-click at (x, y), then pick the menu's first item with the keyboard."""
    t = time.time()
    world.click(x, y, button=3)
    world.wait_popup(after=t)
    world.key("Down")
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
    time.sleep(SETTLE)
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
    t = time.time()
    menu_first_item(world, *at(world, wid, load["rects"]["words"]))
    world.wait_event("copied", after=t)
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


def open_menu(world, x, y):
    # Without --sync: the pointer may already be there from the last menu.
    x11.xdotool(world.env, "mousemove", str(int(x)), str(int(y)))
    wait_for(lambda: world.pointer_at(int(x), int(y)), 10, message="the pointer at %d,%d" % (x, y))
    t = time.time()
    x11.xdotool(world.env, "click", "3")
    world.wait_popup(after=t)


def menu_item(world, x, y, n):
    """Right-click at (x, y), then pick the menu's n-th item (from 1) with
    the keyboard; insensitive items are skipped as the user's keys skip them."""
    open_menu(world, x, y)
    for _ in range(n):
        world.key("Down")
    world.key("Return")


def menu_mnemonic(world, x, y, letter):
    """Right-click at (x, y), then the item whose label underlines letter."""
    open_menu(world, x, y)
    world.key(letter)


@pytest.mark.parametrize("where", ["foreign", "same-origin"])
def test_open_link_item_opens_the_link_in_the_browser(world, where):
    target = "https://elsewhere.example/page?x=1" if where == "foreign" else world.url("/app/list")
    body = "<a id='link' href='%s' style='font-size:40px'>the link</a>" % target
    path = world.add_fixture("link-" + where, page("link", body))
    wid = start_on(world, path)
    load = world.wait_load(path)
    menu_mnemonic(world, *at(world, wid, load["rects"]["link"]), "b")  # Open Link in _Browser
    assert world.wait_browser(1, timeout=10) == [target]
    time.sleep(SETTLE)
    assert world.browser_opened() == [target]
    assert len(world.windows(visible_only=True)) == 1  # no window of our own came up


IMAGE = ("<img id='pic' src=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='200' height='120'%3E"
         "%3Crect width='200' height='120' fill='%23a37'/%3E%3C/svg%3E\">")


def test_http_image_opens_in_the_browser(world):
    target = world.url("/image/pic.svg")
    path = world.add_fixture("image-http", page("image", "<img id='pic' src='%s'>" % target))
    wid = start_on(world, path)
    load = world.wait_load(path)
    menu_mnemonic(world, *at(world, wid, load["rects"]["pic"]), "i")  # Open _Image in Browser
    assert world.wait_browser(1, timeout=10) == [target]


def test_save_image_asks_where_and_the_file_follows_the_umask(world):
    # A data: image has no "in a new window" item: the first is Save Image As
    # (picked by position, so that an item left before it shows).
    import os
    import stat
    from pathlib import Path
    mask = os.umask(0)
    os.umask(mask)
    want_mode = 0o666 & ~mask
    path = world.add_fixture("image-data", page("image", IMAGE))
    wid = start_on(world, path)
    load = world.wait_load(path)
    menu_item(world, *at(world, wid, load["rects"]["pic"]), 1)
    chooser = wait_for(lambda: world.windows("Save Image", visible_only=True), 10,
                       message="the file chooser")[0]
    wait_for(lambda: world.active_window() == chooser, 10, message="the chooser to have the focus")
    time.sleep(0.5)
    world.key("ctrl+a")
    x11.xdotool(world.env, "type", "--delay", "30", "kept picture.svg")
    world.key("Return")
    saved = Path(world.home) / "Downloads" / "kept picture.svg"
    wait_for(saved.exists, 15, message="the saved image")
    wait_for(lambda: not world.windows("Save Image", visible_only=True), 10, message="the chooser to close")
    note = world.wait_notifications(1)[-1]
    assert note["summary"] == "Download complete" and "kept picture.svg" in note["body"]
    assert b"<svg" in saved.read_bytes() and b"#a37" in saved.read_bytes()
    assert stat.S_IMODE(saved.stat().st_mode) == want_mode, oct(saved.stat().st_mode)
    assert [p.name for p in saved.parent.iterdir()] == [saved.name]


def test_save_image_cancelled_saves_nothing(world):
    from pathlib import Path
    path = world.add_fixture("image-data", page("image", IMAGE))
    wid = start_on(world, path)
    load = world.wait_load(path)
    menu_item(world, *at(world, wid, load["rects"]["pic"]), 1)
    chooser = wait_for(lambda: world.windows("Save Image", visible_only=True), 10, message="the file chooser")[0]
    wait_for(lambda: world.active_window() == chooser, 10, message="the chooser to have the focus")
    world.key("Escape")
    wait_for(lambda: not world.windows("Save Image", visible_only=True), 10, message="the chooser to close")
    time.sleep(SETTLE)
    downloads = Path(world.home) / "Downloads"
    assert not downloads.exists() or list(downloads.iterdir()) == []
    assert world.notifications() == []


def test_text_fields_have_undo_and_redo(world):
    body = "<input id='box' style='font-size:28px;width:400px'>"
    path = world.add_fixture("undo", page("undo", body))
    wid = start_on(world, path)
    load = world.wait_load(path)
    box = at(world, wid, load["rects"]["box"])
    world.click(*box)
    # Real words: a misspelled one would put suggestions first.
    x11.xdotool(world.env, "type", "--delay", "40", "hello there")
    world.wait_event("typed", lambda e: e["id"] == "box" and e["value"] == "hello there")
    t = time.time()
    menu_item(world, *box, 1)  # Undo
    world.wait_event("typed", lambda e: e["id"] == "box" and e["value"] == "", after=t)
    t = time.time()
    menu_item(world, *box, 2)  # Redo
    world.wait_event("typed", lambda e: e["id"] == "box" and e["value"] == "hello there", after=t)
