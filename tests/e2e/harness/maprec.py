#!/usr/bin/python3
"""Records every top-level window that gets mapped on the X display named by
DISPLAY, with its name at that moment, as JSON lines in the file given on the
command line. Prints "ready" once it watches the root window.

A reparenting window manager maps the client window inside its frame, so the
root window only sees the frame being mapped. The recorder therefore also
watches each window created on the root (its own map and name changes), and
checks a newly seen window at once in case it was mapped before the watch
was in place."""

import json
import sys
import time

from Xlib import X, Xatom, display, error

LOG = open(sys.argv[1], "a", buffering=1, encoding="utf-8")
d = display.Display()
root = d.screen().root
NET_WM_NAME = d.intern_atom("_NET_WM_NAME")
UTF8 = d.intern_atom("UTF8_STRING")
WM_NAME = Xatom.WM_NAME
tracked = {}  # window id -> {"mapped": bool}


def write(kind, wid, **extra):
    entry = {"event": kind, "wid": wid, "time": time.time()}
    entry.update(extra)
    LOG.write(json.dumps(entry) + "\n")


def name_of(win):
    try:
        p = win.get_full_property(NET_WM_NAME, UTF8)
        if p is not None and p.value:
            v = p.value
            return v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v)
        p = win.get_full_property(WM_NAME, X.AnyPropertyType)
        if p is not None and p.value is not None:
            v = p.value
            return v.decode("latin-1") if isinstance(v, bytes) else str(v)
    except error.XError:
        pass
    return None


def track(win, override):
    wid = win.id
    if wid in tracked:
        return
    tracked[wid] = {"mapped": False}
    try:
        win.change_attributes(event_mask=X.StructureNotifyMask | X.PropertyChangeMask)
        attrs = win.get_attributes()
    except error.XError:
        return
    write("create", wid, name=name_of(win), override_redirect=bool(override))
    if attrs.map_state != X.IsUnmapped:
        tracked[wid]["mapped"] = True
        write("map", wid, name=name_of(win), late=True)


root.change_attributes(event_mask=X.SubstructureNotifyMask)
for child in root.query_tree().children:
    try:
        track(child, child.get_attributes().override_redirect)
    except error.XError:
        pass
d.sync()
print("ready", flush=True)

while True:
    ev = d.next_event()
    try:
        if ev.type == X.CreateNotify and ev.parent.id == root.id:
            track(ev.window, ev.override)
        elif ev.type == X.MapNotify and ev.window.id in tracked:
            # Seen twice for a tracked root child (root substructure and its
            # own structure): log once per change of state.
            if not tracked[ev.window.id]["mapped"]:
                tracked[ev.window.id]["mapped"] = True
                write("map", ev.window.id, name=name_of(ev.window))
        elif ev.type == X.UnmapNotify and ev.window.id in tracked:
            if tracked[ev.window.id]["mapped"]:
                tracked[ev.window.id]["mapped"] = False
                write("unmap", ev.window.id)
        elif ev.type == X.DestroyNotify and ev.window.id in tracked:
            tracked.pop(ev.window.id, None)
            write("destroy", ev.window.id)
        elif ev.type == X.PropertyNotify and ev.atom in (NET_WM_NAME, WM_NAME) and ev.window.id in tracked:
            write("name", ev.window.id, name=name_of(ev.window), mapped=tracked[ev.window.id]["mapped"])
    except error.XError:
        pass
