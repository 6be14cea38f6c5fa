#!/usr/bin/env python3
"""Takes the AppStream screenshot: the program on the dev web app in a private
desktop (the end-to-end harness), a few items added, the window's content
saved as data/screenshots/main-window.png (1280x720).

Run from the repository root with Debian's Python, after building:
    /usr/bin/python3 tools/make_screenshot.py [build/olvary]
"""
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from harness import World, wait_for, x11  # noqa: E402

GRAB = """
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
display = GdkX11.X11Display.get_default()
window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1]))
pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height())
pixbuf.savev(sys.argv[2], "png", [], [])
"""


def main():
    binary = str(Path(sys.argv[1]).resolve()) if len(sys.argv) > 1 else str(REPO / "build" / "olvary")
    out = REPO / "data" / "screenshots" / "main-window.png"
    world = World(screen="1600x1000x24", notifications=False)
    world.start_all()
    try:
        world.start(binary=binary)
        world.wait_load("/app")
        wid = world.wait_window(viewable=True)
        x11.xdotool(world.env, "windowsize", "--sync", str(wid), "1280", "720")
        time.sleep(1.0)
        for item in ("Buy bread and milk", "Call the plumber about the kitchen tap", "Book train to Lyon"):
            t = time.time()
            world.key("ctrl+shift+space")
            time.sleep(0.5)
            x11.xdotool(world.env, "type", "--delay", "15", item)
            world.key("Return")
            world.wait_event("added", after=t)
        time.sleep(1.5)
        subprocess.run(["/usr/bin/python3", "-c", GRAB, str(wid), str(out)], env=world.env, check=True)
    finally:
        world.close()
    print(out)


if __name__ == "__main__":
    main()
