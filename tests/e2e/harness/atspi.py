"""The session's accessibility bus in a world, and what assistive technology
reads from a program's windows over AT-SPI (run as a separate Python, as a
screen reader would)."""

import json
import subprocess

from harness import wait_for
from harness.world import PYTHON

AT_SPI_BUS = "/usr/libexec/at-spi-bus-launcher"

# The program's toolkit talks AT-SPI only without this.
PROGRAM_ENV = {"NO_AT_BRIDGE": None}


def start_bus(world):
    """Starts the accessibility bus for the world's session; returns the launcher."""
    launcher = world.spawn("at-spi-bus", [AT_SPI_BUS, "--launch-immediately"], stdout=subprocess.DEVNULL)
    wait_for(lambda: world.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"]).returncode == 0,
             15, message="the accessibility bus")
    return launcher


# Prints, as JSON lines, every object of one role in the top-level window of
# that name of the application with that process id: its name and its place
# on the screen.
WIDGETS = r"""
import json, sys
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
pid, window, role = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def walk(node):
    yield node
    for i in range(min(node.get_child_count(), 500)):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)

desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None or app.get_process_id() != pid:
        continue
    for j in range(app.get_child_count()):
        top = app.get_child_at_index(j)
        if top is None or top.get_name() != window:
            continue
        for node in walk(top):
            if node.get_role_name() == role:
                e = node.get_extents(Atspi.CoordType.SCREEN)
                print(json.dumps({'name': node.get_name(), 'x': e.x, 'y': e.y, 'w': e.width, 'h': e.height}))
"""


def widgets(world, pid, window, role):
    """[{name, x, y, w, h}] of the objects of `role` (AT-SPI role name, e.g.
    "push button") in the program's top-level window named `window`."""
    r = world.run([PYTHON, "-c", WIDGETS, str(pid), window, role], timeout=60)
    assert r.returncode == 0, r.stderr
    return [json.loads(line) for line in r.stdout.splitlines()]


def wait_widget(world, pid, window, role, pred, message):
    """The first object of `role` whose name satisfies `pred`, waited for."""
    def find():
        hits = [w for w in widgets(world, pid, window, role) if pred(w["name"])]
        return hits[0] if hits else None
    return wait_for(find, 20, message=message)


def click_widget(world, widget):
    world.click(widget["x"] + widget["w"] // 2, widget["y"] + widget["h"] // 2)
