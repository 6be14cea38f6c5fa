#!/usr/bin/python3
"""Test GlobalShortcuts portal backend: the far end of the portal, behind the
real xdg-desktop-portal frontend. Owns NAME on the session bus named by
DBUS_SESSION_BUS_ADDRESS, serves org.freedesktop.impl.portal.GlobalShortcuts
at /org/freedesktop/portal/desktop and appends every call it gets, as one JSON
object a line, to LOG.

    shortcuts_backend.py NAME LOG [--refuse | --silent] [--trigger TEXT]

--refuse answers CreateSession with response 2 (an error), as a desktop that
will not give out shortcuts; --silent never answers it, as a hung desktop. --trigger is the trigger_description reported
for every bound shortcut (default: the preferred trigger as given).

The test drives key presses through com.olvary.test.Shortcuts on the same
object: Press(shortcut_id) emits Activated, Release(shortcut_id) Deactivated,
for the last session that bound that shortcut; ChangeTrigger(shortcut_id,
text) emits ShortcutsChanged, as when the user picks another trigger. Prints "ready" once the name is
owned.
"""

import argparse
import sys
import time

from gi.repository import Gio, GLib

from bus_service import CallLog, Service

XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="com.olvary.test.Shortcuts">
    <method name="Press"><arg type="s" name="shortcut_id" direction="in"/></method>
    <method name="Release"><arg type="s" name="shortcut_id" direction="in"/></method>
    <method name="ChangeTrigger">
      <arg type="s" name="shortcut_id" direction="in"/>
      <arg type="s" name="trigger_description" direction="in"/>
    </method>
  </interface>
</node>
"""

SESSION_XML = """
<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.impl.portal.GlobalShortcuts"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("name")
    ap.add_argument("log")
    ap.add_argument("--refuse", action="store_true")
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--trigger", default=None)
    opts = ap.parse_args()

    session_node = Gio.DBusNodeInfo.new_for_xml(SESSION_XML)
    bound = {}  # shortcut id -> session handle
    names = {}  # shortcut id -> description
    unanswered = []
    descriptions = {}  # shortcut id -> trigger description
    sessions = {}  # session handle -> registration id
    log = CallLog(opts.log)
    service = []

    def emit(signal, shortcut_id):
        session = bound.get(shortcut_id)
        if session is None:
            return False
        now = int(time.time() * 1000)
        service[0].conn.emit_signal(None, PATH, IFACE, signal,
                                GLib.Variant("(osta{sv})", (session, shortcut_id, now, {})))
        log({"method": signal, "session": session, "id": shortcut_id})
        return True

    def on_session_call(conn, sender, path, iface, method, params, inv):
        if method == "Close":
            log({"method": "Session.Close", "session": path})
            reg = sessions.pop(path, None)
            if reg is not None:
                conn.unregister_object(reg)
            for k in [k for k, v in bound.items() if v == path]:
                del bound[k]
        inv.return_value(None)

    def on_session_prop(conn, sender, path, iface, prop):
        return GLib.Variant("u", 1)

    def on_call(conn, sender, path, iface, method, params, inv):
        args = params.unpack()
        if iface == "com.olvary.test.Shortcuts" and method == "ChangeTrigger":
            sid, text = args
            session = bound.get(sid)
            if session is None:
                inv.return_dbus_error("com.olvary.test.NotBound", "no session bound " + sid)
                return
            descriptions[sid] = text
            out = [(k, {"description": GLib.Variant("s", names.get(k, "")),
                        "trigger_description": GLib.Variant("s", descriptions.get(k, ""))})
                   for k, v in bound.items() if v == session]
            conn.emit_signal(None, PATH, IFACE, "ShortcutsChanged", GLib.Variant("(oa(sa{sv}))", (session, out)))
            log({"method": "ShortcutsChanged", "session": session, "id": sid, "trigger": text})
            inv.return_value(None)
            return
        if iface == "com.olvary.test.Shortcuts":
            if not emit("Activated" if method == "Press" else "Deactivated", args[0]):
                inv.return_dbus_error("com.olvary.test.NotBound", "no session bound " + args[0])
                return
            inv.return_value(None)
            return
        if method == "CreateSession":
            handle, session, app_id, options = args
            log({"method": method, "handle": handle, "session": session, "app_id": app_id, "options": options})
            if opts.refuse:
                inv.return_value(GLib.Variant("(ua{sv})", (2, {})))
                return
            if opts.silent:
                unanswered.append(inv)
                return
            sessions[session] = conn.register_object(session, session_node.interfaces[0], on_session_call,
                                                     on_session_prop, None)
            inv.return_value(GLib.Variant("(ua{sv})", (0, {"session_id": GLib.Variant("s", session)})))
        elif method == "BindShortcuts":
            handle, session, shortcuts, parent, options = args
            log({"method": method, "handle": handle, "session": session, "shortcuts": shortcuts,
                 "parent_window": parent, "options": options})
            out = []
            for sid, props in shortcuts:
                bound[sid] = session
                trigger = opts.trigger if opts.trigger is not None else props.get("preferred_trigger", "")
                names[sid] = props.get("description", "")
                descriptions[sid] = trigger
                out.append((sid, {"description": GLib.Variant("s", props.get("description", "")),
                                  "trigger_description": GLib.Variant("s", trigger)}))
            inv.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", out)})))
        elif method == "ListShortcuts":
            handle, session = args
            log({"method": method, "handle": handle, "session": session})
            inv.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", [])})))
        else:
            inv.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_prop(conn, sender, path, iface, prop):
        return GLib.Variant("u", 1)

    service.append(Service(opts.name, PATH, XML, on_call, on_prop))
    return service[0].run()


if __name__ == "__main__":
    sys.exit(main())
