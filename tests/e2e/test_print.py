"""Printing the page to a file through GTK's print dialog, driven with the
pointer as a user does: the dialog offers the documents folder and the page's
title, and the PDF lands there. The dialog's fields are read over AT-SPI."""

import os
import time

import pytest

from harness import atspi, program, wait_for
from harness.program import SETTLE

pytestmark = pytest.mark.program

PRINT_ON_X = "<script>document.addEventListener('keydown', function (e) { if (e.key === 'x') window.print(); });</script>"

# trigger, page title, XDG_DOCUMENTS_DIR (None: no user-dirs.dirs, with a
# ~/Documents folder), the file the dialog offers, under HOME (short enough
# for the dialog to show it whole).
CASES = [
    ("ctrl+p", "Groceries", "$HOME/Papers", "Papers/Groceries.pdf"),
    ("window.print", "Milk / eggs", None, "Documents/Milk eggs.pdf"),
]


@pytest.mark.parametrize("trigger,title,documents,expected", CASES, ids=["ctrl+p", "window.print"])
def test_printing_to_a_file_puts_the_page_in_the_documents_folder_under_its_title(
        world, tmp_path, trigger, title, documents, expected):
    home = world.env["HOME"]
    if documents:
        (world.config_home / "user-dirs.dirs").write_text('XDG_DOCUMENTS_DIR="%s"\n' % documents)
    os.makedirs(os.path.dirname(os.path.join(home, expected)), exist_ok=True)
    workdir = tmp_path / "cwd"
    workdir.mkdir()
    atspi.start_bus(world)
    html = ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>"
            "<body><h1>Milk, eggs</h1>%s</body></html>" % (title, PRINT_ON_X))
    prog, _wid, _load = program.start_on(world, world.add_fixture("print", html), env_overrides=atspi.PROGRAM_ENV,
                                         activate=True, cwd=str(workdir))
    # The page's title reaches the program over the engine's own channel,
    # which may trail the page's load report by a moment.
    time.sleep(SETTLE)

    world.key("ctrl+p" if trigger == "ctrl+p" else "x")
    world.wait_window("Print", viewable=True)
    # No printing system here: the file printer is the only one, and as
    # with a real desktop the user picks it.
    printer = atspi.wait_widget(world, prog.pid, "Print", "table cell", lambda n: n == "Print to File",
                                "the file printer in the dialog")
    atspi.click_widget(world, printer)
    shown = atspi.wait_widget(world, prog.pid, "Print", "push button", lambda n: n.endswith(".pdf"),
                              "the output file shown")
    assert shown["name"] == "~/" + expected
    button = [b for b in atspi.widgets(world, prog.pid, "Print", "push button") if b["name"] == "Print"]
    assert button, "no Print button"
    atspi.click_widget(world, button[0])

    out = os.path.join(home, expected)
    def written():
        if not os.path.exists(out):
            return None
        data = open(out, "rb").read()
        return data if data.rstrip().endswith(b"%%EOF") else None
    data = wait_for(written, 30, message="the PDF at " + out)
    assert data.startswith(b"%PDF-")
    wait_for(lambda: not world.windows("Print"), 10, message="the dialog closed")
    time.sleep(SETTLE)
    assert list(workdir.iterdir()) == [], "something printed into the working folder"
    assert prog.running()
    program.quit_program(prog)


# The page's text field keeps what was typed; window.print() returns only
# when the dialog is closed, and the page then says what it still holds.
KEEPS_TEXT = """<!doctype html><html><head><meta charset='utf-8'><title>Draft</title></head><body>
<input id='draft' value='half a sentence'>
<script>
document.addEventListener('keydown', function (e) {
  if (e.key !== 'x') return;
  e.preventDefault();
  window.print();
  window['olvary' + 'Test'].send('printed', {draft: document.getElementById('draft').value});
});
</script></body></html>"""


def test_the_page_waits_in_its_own_print_dialog_as_long_as_the_user_likes(world):
    # window.print() holds the page's process until the dialog closes; the
    # program must not take that silence for a hung page and start it again.
    path = world.add_fixture("draft", KEEPS_TEXT)
    prog, _wid, _load = program.start_on(world, path, activate=True)
    t = time.time()
    world.key("x")
    dialog = world.wait_window("Print", viewable=True)
    time.sleep(15)  # longer than the program waits for a silent page
    assert world.windows("Print"), "the dialog went away by itself"
    world.activate(dialog)
    wait_for(lambda: world.active_window() == dialog, 10, message="the dialog to have the focus")
    world.key("Escape")
    printed = world.wait_event("printed", after=t)
    assert printed["draft"] == "half a sentence"
    assert [e for e in world.events("load") if path in e["href"]][1:] == [], "the page was loaded again"
    assert "stopped answering" not in prog.stderr_text()
    program.quit_program(prog)
