"""Downloads started by pages: into the user's download directory, under a
hidden name until complete, next to (never over) existing files, announced
with a notification whose click opens the folder."""

import re
import time
from pathlib import Path
from urllib.parse import quote

import pytest

from harness import wait_for
from harness.program import SETTLE
from harness.util import install_recording_handler

pytestmark = pytest.mark.program


def install_file_manager(world):
    """A test file manager, the default handler of directories."""
    return install_recording_handler(world, "test-files", "inode/directory")


def download(world, path):
    """Asks the running copy to open an address that answers with an
    attachment (a deep link, forwarded by a later launch)."""
    later = world.start(["olvary://" + path.lstrip("/")])
    assert later.wait(15) == 0


def files(directory):
    return sorted(p.name for p in Path(directory).iterdir()) if Path(directory).exists() else []


def wait_files(directory, count):
    """Waits for count finished files: a download's hidden temporary does not
    count, or the next download would start before this one is placed."""
    def finished():
        done = [name for name in files(directory) if not name.startswith(".")]
        return done if len(done) >= count else None
    return wait_for(finished, 30, message="%d file(s) in %s" % (count, directory))


def test_same_name_twice_keeps_the_users_file_and_numbers_the_copies(world):
    opened = install_file_manager(world)
    downloads = world.home / "Downloads"
    downloads.mkdir()
    own = b"the user's own report \x00\xff\n" * 100
    (downloads / "report.pdf").write_bytes(own)
    prog = world.start(["--hidden"])
    world.wait_load("/app")

    download(world, "download/report.pdf")
    wait_files(downloads, 2)
    download(world, "download/report.pdf")
    wait_files(downloads, 3)
    # Renamed into place only when complete, so no temporary is left over.
    time.sleep(SETTLE)
    assert files(downloads) == ["report (1).pdf", "report (2).pdf", "report.pdf"]
    assert (downloads / "report.pdf").read_bytes() == own
    assert (downloads / "report (1).pdf").read_bytes() == b"report.pdf #1"
    assert (downloads / "report (2).pdf").read_bytes() == b"report.pdf #2"

    notes = world.wait_notifications(2)
    assert [n["summary"] for n in notes] == ["Download complete", "Download complete"]
    assert "report (1).pdf" in notes[0]["body"] and "report (2).pdf" in notes[1]["body"]
    assert notes[0]["actions"][0] == "default"

    # Clicking the notification opens the folder in the file manager.
    world.invoke_action(notes[1]["id"])
    wait_for(lambda: opened.read_text().strip(), 15, message="the file manager to be started")
    # GIO hands a local folder over as a path or as a file: URI.
    assert opened.read_text().split() in ([str(downloads)], [downloads.as_uri()])
    assert prog.running()


def test_a_name_from_the_server_cannot_leave_the_directory(world):
    downloads = world.home / "Downloads"
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    escape = world.root / "escaped.txt"
    names = [
        'attachment; filename="../../escaped.txt"',
        'attachment; filename="%s"' % escape,
        "attachment; filename*=UTF-8''..%2F..%2F..%2Fescaped.txt",
        'attachment; filename="..\\\\..\\\\escaped.txt"',
        'attachment; filename=".."',
    ]
    for i, cd in enumerate(names, 1):
        download(world, "download/x?cd=%s&body=%s" % (quote(cd, safe=""), "hostile%d" % i))
        wait_files(downloads, i)
    time.sleep(SETTLE)
    got = {p.name: p.read_bytes() for p in downloads.iterdir()}
    print("saved as: %s" % sorted(got))
    assert sorted(got.values()) == [b"hostile%d" % i for i in range(1, len(names) + 1)]
    assert all(not name.startswith(".") and "/" not in name for name in got)
    assert [p for p in world.root.rglob("escaped*") if p.parent != downloads] == []
    assert prog.running()


def test_a_failed_download_leaves_nothing_and_says_so(world):
    downloads = world.home / "Downloads"
    downloads.mkdir()
    (downloads / "keep.txt").write_bytes(b"keep")
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    download(world, "download/broken.bin?fail=1")
    notes = world.wait_notifications(1)
    assert notes[0]["summary"] == "Download failed"
    assert "broken.bin" in notes[0]["body"]
    time.sleep(SETTLE)
    assert files(downloads) == ["keep.txt"]
    assert prog.running()


def test_the_configured_download_directory_is_used(world):
    (world.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
    world.start(["--hidden"])
    world.wait_load("/app")
    download(world, "download/notes.txt")
    wait_files(world.home / "Incoming", 1)
    assert files(world.home / "Incoming") == ["notes.txt"]
    assert not (world.home / "Downloads").exists()


@pytest.mark.parametrize("name, opens", [
    ("notes.txt", True),
    ("report.pdf", True),
    ("setup.sh", False),
    ("launcher.desktop", False),
    ("tool.exe", False),
])
def test_finished_download_offers_open_except_for_programs(world, name, opens):
    # The name and the bytes are the page's: a click on "Open" hands the file
    # to its default application, which for a program would run it.
    folder = install_file_manager(world)
    opened = install_recording_handler(world, "test-viewer", "text/plain")
    install_recording_handler(world, "test-pdf", "application/pdf")
    for kind in ("application/x-shellscript", "application/x-desktop", "application/x-ms-dos-executable"):
        install_recording_handler(world, "test-runner-" + kind.split("/")[1], kind)
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    download(world, "download/" + name)
    downloads = world.home / "Downloads"
    wait_files(downloads, 1)
    note = world.wait_notifications(1)[0]
    assert note["summary"] == "Download complete"
    actions = dict(zip(note["actions"][::2], note["actions"][1::2]))
    assert actions.get("default") == "Show in folder"
    if not opens:
        assert "open" not in actions, actions
        world.invoke_action(note["id"], "open")  # a daemon that offers it anyway
        time.sleep(SETTLE)
        logs = [p for p in world.logs.glob("test-*.log") if p.read_text().strip()]
        assert logs == [], [p.read_text() for p in logs]
        return
    assert actions.get("open") == "Open", actions
    world.invoke_action(note["id"], "open")
    log = opened if name.endswith(".txt") else world.logs / "test-pdf.log"
    wait_for(lambda: log.read_text().strip(), 15, message="the file's default application")
    assert log.read_text().split() in ([str(downloads / name)], [(downloads / name).as_uri()])
    assert folder.read_text() == ""
    assert prog.running()


def test_a_long_download_shows_its_progress_in_one_notification(world):
    prog = world.start(["--hidden"])
    world.wait_load("/app")
    downloads = world.home / "Downloads"
    download(world, "download/big.bin?slow=7000&size=2000000")
    first = wait_for(lambda: [n for n in world.notifications() if n["summary"].startswith("Downloading")],
                     12, message="a progress notification")[0]
    assert first["summary"] == "Downloading \u201cbig.bin\u201d"
    assert first["replaces_id"] == 0
    assert re.fullmatch(r"\d+% of 2\.0 MB", first["body"]), first["body"]
    wait_files(downloads, 1)
    done = wait_for(lambda: [n for n in world.notifications() if n["summary"] == "Download complete"], 10,
                    message="the final notice")[0]
    notes = world.notifications()
    assert notes[0] == first, "the progress came first"
    later = notes[1:]
    # Every later notice replaces the first in place: one bubble throughout.
    assert later[-1] == done
    assert all(n["replaces_id"] == first["id"] for n in later), later
    percents = [int(n["body"].split("%")[0]) for n in notes if n["summary"].startswith("Downloading")]
    assert percents == sorted(percents) and len(set(percents)) == len(percents)
    assert (downloads / "big.bin").stat().st_size == 2000000
    assert prog.running()


def test_a_quick_download_shows_no_progress(world):
    world.start(["--hidden"])
    world.wait_load("/app")
    download(world, "download/small.txt")
    wait_files(world.home / "Downloads", 1)
    world.wait_notifications(1)
    time.sleep(2 * SETTLE)
    assert [n["summary"] for n in world.notifications()] == ["Download complete"]
    assert world.notifications()[0]["replaces_id"] == 0


FILE_LINKS = """<!DOCTYPE html><html><head><title>export</title></head><body style="margin:0">
<p><a id="zip" href="/files/export.zip" style="display:block;padding:20px">export.zip</a></p>
<p><a id="bin" href="/files/data.bin?type=application/octet-stream&body=raw%20bytes"
      style="display:block;padding:20px">data.bin</a></p>
</body></html>"""


@pytest.mark.parametrize("link, name, body", [
    ("zip", "export.zip", b"PK\x03\x04 export.zip"),
    ("bin", "data.bin", b"raw bytes"),
], ids=["application/zip", "application/octet-stream"])
def test_a_clicked_file_the_view_cannot_show_is_saved(world, link, name, body):
    """Served as itself, without Content-Disposition: the view cannot show
    it, so it is saved like any download, with the page left in place."""
    from harness.pages import open_first
    downloads = world.home / "Downloads"
    path = world.add_fixture("file-links", FILE_LINKS)
    open_first(world, path)
    prog = world.start([])
    wid = world.wait_window(viewable=True)
    load = world.wait_load(path)
    x, y, _w, _h = world.geometry(wid)
    left, top, width, height = load["rects"][link]
    clicked = time.time()
    world.click(x + left + min(width / 2, 10), y + top + height / 2)
    wait_files(downloads, 1)
    time.sleep(SETTLE)
    assert files(downloads) == [name]
    assert (downloads / name).read_bytes() == body
    notes = world.wait_notifications(1)
    assert notes[0]["summary"] == "Download complete" and name in notes[0]["body"]
    # The page that had the link is still the one shown.
    assert not [e for e in world.events("unload") if e["received"] > clicked]
    assert prog.running()
