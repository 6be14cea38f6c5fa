"""What the test D-Bus services (notifyd.py, shortcuts_backend.py) share:
the connection to the session bus named by DBUS_SESSION_BUS_ADDRESS, their
objects, the owned name, "ready" on stdout once it is owned, the end at
SIGTERM, and the log of calls as one JSON object a line. They run as scripts
from this folder and import it as `bus_service`."""

import json
import signal
import sys
import time

from gi.repository import Gio, GLib


def plain(value):
    """GVariant contents as JSON-friendly Python values."""
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


class CallLog:
    """Appends entries, each stamped with the time, to a JSON-lines file; a
    test reads it while the service runs."""

    def __init__(self, path):
        self.file = open(path, "a", buffering=1, encoding="utf-8")

    def __call__(self, entry):
        entry["time"] = time.time()
        self.file.write(json.dumps(entry) + "\n")
        self.file.flush()


class Service:
    """One name on the session bus with the interfaces of `xml` at `path`."""

    def __init__(self, name, path, xml, on_call, on_property=None):
        self.name = name
        self.path = path
        self.loop = GLib.MainLoop()
        self.conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.node = Gio.DBusNodeInfo.new_for_xml(xml)
        for iface in self.node.interfaces:
            self.conn.register_object(path, iface, on_call, on_property, None)

    def run(self):
        """Owns the name, says "ready", and serves until SIGTERM (status 0) or
        until the name is lost or cannot be had (status 1)."""
        status = [0]

        def lost(*_):
            print("lost or could not own %s" % self.name, file=sys.stderr, flush=True)
            status[0] = 1
            self.loop.quit()

        Gio.bus_own_name_on_connection(self.conn, self.name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                       lambda *_: print("ready", flush=True), lost)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: (self.loop.quit(), False)[1])
        self.loop.run()
        return status[0]
