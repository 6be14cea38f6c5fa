"""What assistive technology reads from the running program over AT-SPI,
with the accessibility bus of the session started in the test's world."""

import pytest

from harness import atspi, wait_for
from harness.world import PYTHON

pytestmark = pytest.mark.program

# Lists the applications on the accessibility bus as "pid<TAB>name" lines,
# the way a screen reader finds them.
LIST_APPS = r"""
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None:
        continue
    try:
        print('%d\t%s' % (app.get_process_id(), app.get_name()))
    except Exception as e:
        print('0\t<%s>' % e)
"""


def applications(world):
    r = world.run([PYTHON, "-c", LIST_APPS], timeout=30)
    assert r.returncode == 0, r.stderr
    return [tuple(line.split("\t", 1)) for line in r.stdout.splitlines() if "\t" in line]


def test_assistive_technology_names_the_application_olvary(world):
    launcher = atspi.start_bus(world)
    prog = world.start(env_overrides=atspi.PROGRAM_ENV)
    world.wait_window(viewable=True)
    world.wait_load("/app")
    mine = wait_for(lambda: [name for pid, name in applications(world) if pid == str(prog.pid)], 20,
                    message="the program on the accessibility bus")
    assert mine == ["olvary"]
    assert launcher.poll() is None
