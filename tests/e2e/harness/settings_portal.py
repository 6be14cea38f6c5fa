#!/usr/bin/python3
"""Test settings portal: owns org.freedesktop.portal.Desktop on the session
bus and serves org.freedesktop.portal.Settings (Read, ReadAll, ReadOne) at
/org/freedesktop/portal/desktop with one setting, org.freedesktop.appearance
color-scheme (0 no preference, 1 dark, 2 light). Read answers as
xdg-desktop-portal 1.16 does, with the value in a second variant.
SIGUSR1 sets it to 1 (dark), SIGUSR2 to 2 (light); each emits SettingChanged.

    settings_portal.py [--color-scheme N] [--without-appearance]

Prints "ready" on stdout once the name is owned."""

import argparse
import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
NS, KEY = "org.freedesktop.appearance", "color-scheme"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--color-scheme", type=int, default=0)
    ap.add_argument("--without-appearance", action="store_true")
    args = ap.parse_args()
    state = {"value": args.color_scheme, "known": not args.without_appearance}
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method in ("Read", "ReadOne"):
            ns, key = params.unpack()
            if not state["known"] or (ns, key) != (NS, KEY):
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
                return
            value = GLib.Variant("u", state["value"])
            if method == "Read":
                value = GLib.Variant("v", value)
            invocation.return_value(GLib.Variant("(v)", (value,)))
        elif method == "ReadAll":
            out = {NS: {KEY: GLib.Variant("u", state["value"])}} if state["known"] else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (out,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(conn, sender, path, iface, prop):
        return GLib.Variant("u", 2) if prop == "version" else None

    conn.register_object(PATH, node.interfaces[0], on_call, on_get, None)

    def set_value(value):
        state["value"], state["known"] = value, True
        conn.emit_signal(None, PATH, IFACE, "SettingChanged",
                         GLib.Variant("(ssv)", (NS, KEY, GLib.Variant("u", value))))
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, set_value, 1)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, set_value, 2)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: (loop.quit(), False)[1])
    Gio.bus_own_name_on_connection(conn, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: print("ready", flush=True),
                                   lambda *_: (print("name lost", file=sys.stderr, flush=True), loop.quit()))
    loop.run()


if __name__ == "__main__":
    main()
