#!/usr/bin/python3
"""Test notification daemon: owns org.freedesktop.Notifications on the session
bus named by DBUS_SESSION_BUS_ADDRESS and appends every call it gets, as one
JSON object a line, to the log file given on the command line.

    notifyd.py LOG [--delay SECONDS] [--capabilities body,actions]

--delay holds back every reply, like a slow or hung notification server.
Prints "ready" on stdout once the name is owned.

A test acts as the user clicking a notification by calling
org.olvary.TestNotifications.InvokeAction(id, key) on the same object: the
daemon then emits ActivationToken (with a made-up token) and ActionInvoked,
from its own connection, as a real server does.
"""

import argparse

from gi.repository import GLib

from bus_service import CallLog, Service, plain

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg type="u" name="id" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" name="capabilities" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
  <interface name="org.olvary.TestNotifications">
    <method name="InvokeAction">
      <arg type="u" name="id" direction="in"/>
      <arg type="s" name="action_key" direction="in"/>
    </method>
  </interface>
</node>
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log")
    ap.add_argument("--delay", type=float, default=0.0)
    ap.add_argument("--capabilities", default="body")
    args = ap.parse_args()

    caps = [c for c in args.capabilities.split(",") if c]
    record = CallLog(args.log)
    state = {"next_id": 1}

    def reply(invocation, value):
        if args.delay > 0:
            GLib.timeout_add(int(args.delay * 1000), lambda: (invocation.return_value(value), False)[1])
        else:
            invocation.return_value(value)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            (app_name, replaces_id, app_icon, summary, body, actions, hints, timeout) = params.unpack()
            nid = replaces_id or state["next_id"]
            if not replaces_id:
                state["next_id"] += 1
            record({
                "method": "Notify", "sender": sender, "id": nid,
                "app_name": app_name, "replaces_id": replaces_id, "app_icon": app_icon,
                "summary": summary, "body": body, "actions": list(actions),
                "hints": plain(hints), "timeout": timeout,
            })
            reply(invocation, GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            record({"method": "CloseNotification", "sender": sender, "id": nid})
            conn.emit_signal(None, path, iface, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
            reply(invocation, None)
        elif method == "GetCapabilities":
            record({"method": "GetCapabilities", "sender": sender})
            reply(invocation, GLib.Variant("(as)", (caps,)))
        elif method == "GetServerInformation":
            record({"method": "GetServerInformation", "sender": sender})
            reply(invocation, GLib.Variant("(ssss)", ("olvary-test-notifyd", "olvary tests", "1.0", "1.2")))
        elif method == "InvokeAction":
            (nid, key) = params.unpack()
            record({"method": "InvokeAction", "sender": sender, "id": nid, "action_key": key})
            notif_iface = "org.freedesktop.Notifications"
            conn.emit_signal(None, path, notif_iface, "ActivationToken",
                             GLib.Variant("(us)", (nid, "test-token-%d" % nid)))
            conn.emit_signal(None, path, notif_iface, "ActionInvoked", GLib.Variant("(us)", (nid, key)))
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    return Service("org.freedesktop.Notifications", "/org/freedesktop/Notifications", XML, on_call).run()


if __name__ == "__main__":
    raise SystemExit(main())
