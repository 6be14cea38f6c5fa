#!/usr/bin/python3
"""Test tray host.

Run as a program, it plays org.kde.StatusNotifierWatcher on the session bus
named by DBUS_SESSION_BUS_ADDRESS, says that a host is registered, and
appends every registration, as one JSON object a line, to the log file given
on the command line. Prints "ready" on stdout once the name is owned.

    tray_host.py LOG

Imported, TrayHost starts that program in a world and is the host's other
half: it reads the registered item's properties and its dbusmenu layout,
clicks the icon (Activate, ContextMenu, ...) and sends menu events, the way
a desktop's tray does."""

import json
import subprocess
import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


def serve(log_path):
    log = open(log_path, "a", buffering=1, encoding="utf-8")
    items = []
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def record(entry):
        entry["time"] = time.time()
        log.write(json.dumps(entry) + "\n")

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # A path alone means "this object of the caller".
            if service.startswith("/"):
                bus_name, obj = sender, service
            else:
                bus_name, obj = service, "/StatusNotifierItem"
            entry = bus_name + obj
            record({"method": method, "sender": sender, "service": service,
                    "bus_name": bus_name, "path": obj})
            if entry not in items:
                items.append(entry)
            conn.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (entry,)))
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    conn.register_object(WATCHER_PATH, node.interfaces[0], on_call, on_get, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(conn, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: (loop.quit(), False)[1])
    loop.run()


def _wait(pred, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.1fs waiting for %s (last: %r)" % (timeout, what, v))
        time.sleep(0.05)


class TrayHost:
    """The watcher process plus a client connection to the same bus."""

    def __init__(self, world, start_watcher=True):
        self.world = world
        self.log_path = world.logs / ("tray-host-%d.jsonl" % id(self))
        self.log_path.touch()
        self.conn = Gio.DBusConnection.new_for_address_sync(
            world.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.proc = None
        if start_watcher:
            self.start_watcher()

    def start_watcher(self):
        self.proc = self.world.spawn("tray-host", ["/usr/bin/python3", __file__, str(self.log_path)],
                                     stdout=subprocess.PIPE)
        if self.proc.stdout.readline().strip() != b"ready":
            raise RuntimeError("test tray host did not start")
        return self

    # ------------------------------------------------------------ watcher side
    def registrations(self):
        out = []
        for line in self.log_path.read_text(encoding="utf-8").splitlines():
            if line.strip():
                out.append(json.loads(line))
        return out

    def wait_item(self, timeout=30.0, count=1):
        """The bus name of the item once it has registered (count times)."""
        regs = _wait(lambda: (lambda r: r if len(r) >= count else None)(self.registrations()),
                     timeout, "%d tray item registration(s)" % count)
        self.item = regs[-1]["bus_name"]
        self.item_path = regs[-1]["path"]
        return regs[-1]

    # --------------------------------------------------------------- item side
    def _call(self, dest, path, iface, method, params=None, reply="()", timeout_ms=10000):
        v = self.conn.call_sync(dest, path, iface, method, params,
                                GLib.VariantType.new(reply) if reply else None,
                                Gio.DBusCallFlags.NONE, timeout_ms, None)
        return v.unpack() if v is not None else None

    def properties(self):
        (props,) = self._call(self.item, self.item_path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", (ITEM_IFACE,)), "(a{sv})")
        return props

    def raw_property(self, name):
        """One property as the GVariant the item sent (its type string kept)."""
        v = self.conn.call_sync(self.item, self.item_path, "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", (ITEM_IFACE, name)), GLib.VariantType.new("(v)"),
                                Gio.DBusCallFlags.NONE, 10000, None)
        return v.get_child_value(0).get_variant()

    def activate(self, x=10, y=10):
        self._call(self.item, self.item_path, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (x, y)))

    def secondary_activate(self, x=10, y=10):
        self._call(self.item, self.item_path, ITEM_IFACE, "SecondaryActivate", GLib.Variant("(ii)", (x, y)))

    def context_menu(self, x=10, y=10):
        self._call(self.item, self.item_path, ITEM_IFACE, "ContextMenu", GLib.Variant("(ii)", (x, y)))

    def scroll(self, delta=1, orientation="vertical"):
        self._call(self.item, self.item_path, ITEM_IFACE, "Scroll", GLib.Variant("(is)", (delta, orientation)))

    # --------------------------------------------------------------- the menu
    def menu_path(self):
        return self.properties()["Menu"]

    def layout(self):
        """[(id, properties)] of the root's children, in order."""
        path = self.menu_path()
        revision, (root_id, root_props, children) = self._call(
            self.item, path, MENU_IFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(cid, props) for (cid, props, _sub) in children]

    def item_id(self, label):
        for cid, props in self.layout():
            if props.get("label") == label:
                return cid
        raise AssertionError("no menu item labelled %r in %r" % (label, self.layout()))

    def item_props(self, label):
        for cid, props in self.layout():
            if props.get("label") == label:
                return props
        raise AssertionError("no menu item labelled %r" % label)

    def click_menu(self, label):
        """What a host sends when the user picks the item."""
        cid = self.item_id(label)
        self._call(self.item, self.menu_path(), MENU_IFACE, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        self._call(self.item, self.menu_path(), MENU_IFACE, "Event",
                   GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("i", 0), int(time.time()) & 0xFFFFFFFF)),
                   None)

    def close(self):
        self.conn.close_sync(None)


if __name__ == "__main__":
    serve(sys.argv[1])
