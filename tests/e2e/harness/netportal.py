#!/usr/bin/python3
"""Test network-monitor portal: owns org.freedesktop.portal.Desktop on the
session bus and serves org.freedesktop.portal.NetworkMonitor (version 3), and
a ProxyResolver that answers "no proxy", at /org/freedesktop/portal/desktop, so that a program run with GTK_USE_PORTAL=1 or GIO_USE_PORTALS=1
learns the network state from it. SIGUSR1 makes the network available,
SIGUSR2 unavailable; each emits "changed".

    netportal.py [--unavailable]

Prints "ready" on stdout once the name is owned."""

import argparse
import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.NetworkMonitor">
    <method name="GetAvailable"><arg type="b" direction="out"/></method>
    <method name="GetMetered"><arg type="b" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" direction="out"/></method>
    <method name="GetStatus"><arg type="a{sv}" direction="out"/></method>
    <method name="CanReach">
      <arg type="s" name="hostname" direction="in"/>
      <arg type="u" name="port" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <signal name="changed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <!-- GIO asks this one for proxies once it uses portals: no proxy. -->
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/>
      <arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--unavailable", action="store_true")
    args = ap.parse_args()
    state = {"available": not args.unavailable}
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    path, iface = "/org/freedesktop/portal/desktop", "org.freedesktop.portal.NetworkMonitor"

    def connectivity():
        return 4 if state["available"] else 1  # full, or local only

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "GetAvailable":
            invocation.return_value(GLib.Variant("(b)", (state["available"],)))
        elif method == "GetMetered":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        elif method == "GetConnectivity":
            invocation.return_value(GLib.Variant("(u)", (connectivity(),)))
        elif method == "GetStatus":
            invocation.return_value(GLib.Variant("(a{sv})", ({
                "available": GLib.Variant("b", state["available"]),
                "metered": GLib.Variant("b", False),
                "connectivity": GLib.Variant("u", connectivity()),
            },)))
        elif method == "Lookup":
            invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
        elif method == "CanReach":
            invocation.return_value(GLib.Variant("(b)", (state["available"],)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(conn, sender, path, iface_name, prop):
        if prop != "version":
            return None
        return GLib.Variant("u", 3 if iface_name == iface else 1)

    conn.register_object(path, node.interfaces[0], on_call, on_get, None)
    conn.register_object(path, node.interfaces[1], on_call, on_get, None)

    def set_available(value):
        state["available"] = value
        conn.emit_signal(None, path, iface, "changed", None)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, set_available, True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, set_available, False)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: (loop.quit(), False)[1])
    Gio.bus_own_name_on_connection(conn, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: print("ready", flush=True),
                                   lambda *_: (print("name lost", file=sys.stderr, flush=True), loop.quit()))
    loop.run()


if __name__ == "__main__":
    main()
