"""The desktop portal of a world: the real xdg-desktop-portal frontend on the
world's session bus, with the test GlobalShortcuts backend
(shortcuts_backend.py) behind it, chosen by its .portal file for the desktop
name DESKTOP.

    portal = Portal(world)                  # accepts, reports the preferred trigger
    Portal(world, refuse=True)              # refuses every session
    Portal(world, silent=True)              # never answers
    Portal(world, trigger="Ctrl+Alt+K")     # reports another trigger as bound
    Portal(world, backend=False)            # frontend up, no GlobalShortcuts backend at all

portal.calls("BindShortcuts") lists what reached the backend; wait_bound()
waits until the program has taken the portal's answer in; press(id),
release(id) and change_trigger(id, text) act as the desktop would. Start the
program with portal.session_env() for a Wayland session that uses it."""

import json
import subprocess

from gi.repository import Gio, GLib

from .util import wait_for
from .world import HERE, PYTHON, START_TIMEOUT

FRONTEND = "/usr/libexec/xdg-desktop-portal"
# The match rules clients add on the bus: a client that takes a binding in
# starts watching its session for Closed.
ADD_MATCH = "type='method_call',interface='org.freedesktop.DBus',member='AddMatch'"
READY_RULE = "type='signal',member='OlvaryTestMonitorReady'"
DESKTOP = "olvary-test"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.olvarytest"
PORTAL_FILE = """[portal]
DBusName={name}
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn={desktop}
"""


class Portal:
    def __init__(self, world, refuse=False, trigger=None, backend=True, silent=False):
        self.world = world
        self.log = world.logs / "portal-backend.jsonl"
        self.log.touch()
        # The frontend of Debian 12 (1.16) reads .portal files from
        # XDG_DESKTOP_PORTAL_DIR when set; the same place is on XDG_DATA_DIRS
        # for those that look there.
        data = world.root / "portal-data"
        portals = data / "xdg-desktop-portal" / "portals"
        portals.mkdir(parents=True, exist_ok=True)
        world.env["XDG_DATA_DIRS"] = "%s:%s" % (data, world.env["XDG_DATA_DIRS"])
        world.env["XDG_DESKTOP_PORTAL_DIR"] = str(portals)
        world.env["XDG_CURRENT_DESKTOP"] = DESKTOP
        if backend:
            (portals / "olvary-test.portal").write_text(PORTAL_FILE.format(name=BACKEND_NAME, desktop=DESKTOP))
            self._start_backend(refuse, trigger, silent)
        self.frontend = world.spawn("xdg-desktop-portal", [FRONTEND, "--verbose"])
        self.bus = Gio.DBusConnection.new_for_address_sync(
            world.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        wait_for(lambda: self._owned("org.freedesktop.portal.Desktop"), START_TIMEOUT,
                 message="xdg-desktop-portal on the world's bus")
        self.matches = world.logs / "portal-matches.log"
        world.spawn("portal-matches", ["dbus-monitor", "--address", world.bus_address, ADD_MATCH],
                    stdout=open(self.matches, "ab"))
        wait_for(self._monitor_ready, START_TIMEOUT, message="dbus-monitor on the world's bus")

    def _add_match(self, rule):
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                           GLib.Variant("(s)", (rule,)), None, Gio.DBusCallFlags.NONE, 5000, None)

    def _monitor_ready(self):
        # A rule of our own, added until the monitor shows it.
        self._add_match(READY_RULE)
        return "OlvaryTestMonitorReady" in self.matches.read_text(errors="replace")

    def _start_backend(self, refuse, trigger, silent):
        world = self.world
        argv = [PYTHON, str(HERE / "shortcuts_backend.py"), BACKEND_NAME, str(self.log)]
        if refuse:
            argv.append("--refuse")
        if silent:
            argv.append("--silent")
        if trigger is not None:
            argv += ["--trigger", trigger]
        backend = world.spawn("portal-backend", argv, stdout=subprocess.PIPE)
        if backend.stdout.readline().strip() != b"ready":
            raise RuntimeError("portal backend did not start: " +
                               (world.logs / "portal-backend.err").read_text(errors="replace"))

    def _owned(self, name):
        if self.frontend.poll() is not None:
            raise RuntimeError("xdg-desktop-portal ended: " +
                               (self.world.logs / "xdg-desktop-portal.err").read_text(errors="replace")[-2000:])
        r = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, 5000, None)
        return r.unpack()[0]

    @staticmethod
    def session_env(**extra):
        """Environment overrides for a program in a Wayland session."""
        env = {"XDG_SESSION_TYPE": "wayland"}
        env.update(extra)
        return env

    def calls(self, method=None):
        out = []
        for line in self.log.read_text(encoding="utf-8").splitlines():
            if line.strip():
                entry = json.loads(line)
                if method is None or entry["method"] == method:
                    out.append(entry)
        return out

    def wait_call(self, method, timeout=START_TIMEOUT):
        return wait_for(lambda: (self.calls(method) or [None])[0], timeout,
                        message="a %s call at the portal backend" % method)

    def wait_bound(self, timeout=START_TIMEOUT):
        """The BindShortcuts call as the backend got it, once the program has
        taken the answer in (it then watches the session for Closed)."""
        bind = self.wait_call("BindShortcuts", timeout)
        closed = "member='Closed',path='%s'" % bind["session"]
        wait_for(lambda: closed in self.matches.read_text(errors="replace"), timeout,
                 message="the program to watch its bound session")
        return bind

    def _control(self, method, *args):
        self.bus.call_sync(BACKEND_NAME, "/org/freedesktop/portal/desktop", "com.olvary.test.Shortcuts", method,
                           GLib.Variant("(%s)" % ("s" * len(args)), args), None, Gio.DBusCallFlags.NONE, 5000, None)

    def press(self, shortcut_id="quick-add"):
        self._control("Press", shortcut_id)

    def release(self, shortcut_id="quick-add"):
        self._control("Release", shortcut_id)

    def change_trigger(self, text, shortcut_id="quick-add"):
        self._control("ChangeTrigger", shortcut_id, text)

    def close(self):
        self.bus.close_sync(None)
