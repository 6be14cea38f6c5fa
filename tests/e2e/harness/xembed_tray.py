#!/usr/bin/python3
"""Test XEmbed system tray (the older tray protocol, no D-Bus).

Owns the _NET_SYSTEM_TRAY_S0 selection on the display named by DISPLAY,
announces itself with a MANAGER message, and embeds every icon that asks to
dock into a strip of its own at the top right of the screen, one 24x24 slot
per icon. Appends one JSON object a line to the log given on the command
line for each dock request ({"dock": window id, "x", "y", "size"}) and
prints "ready" once it owns the selection.

    xembed_tray.py LOG
"""

import json
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

SLOT = 24
SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0


def main():
    log = open(sys.argv[1], "a", buffering=1, encoding="utf-8")
    d = display.Display()
    screen = d.screen()
    root = screen.root
    width = screen.width_in_pixels
    strip_x, strip_y = width - 8 * SLOT, 0
    strip = root.create_window(strip_x, strip_y, 8 * SLOT, SLOT, 0, screen.root_depth,
                               X.InputOutput, X.CopyFromParent,
                               background_pixel=screen.white_pixel, override_redirect=True,
                               event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    strip.map()
    sel = d.intern_atom("_NET_SYSTEM_TRAY_S%d" % d.get_default_screen())
    opcode = d.intern_atom("_NET_SYSTEM_TRAY_OPCODE")
    manager = d.intern_atom("MANAGER")
    xembed = d.intern_atom("_XEMBED")
    strip.change_property(d.intern_atom("_NET_SYSTEM_TRAY_ORIENTATION"), Xatom.CARDINAL, 32, [0])
    strip.set_selection_owner(sel, X.CurrentTime)
    d.sync()
    if d.get_selection_owner(sel) != strip:
        print("could not own the tray selection", file=sys.stderr, flush=True)
        return 1
    root.send_event(event.ClientMessage(window=root, client_type=manager,
                                        data=(32, [X.CurrentTime, sel, strip.id, 0, 0])),
                    event_mask=X.StructureNotifyMask)
    d.flush()
    print("ready", flush=True)

    icons = []
    while True:
        ev = d.next_event()
        if ev.type == X.ClientMessage and ev.client_type == opcode:
            data = ev.data[1]
            if data[1] != SYSTEM_TRAY_REQUEST_DOCK:
                continue
            wid = data[2]
            icon = d.create_resource_object("window", wid)
            x = len(icons) * SLOT
            icons.append(wid)
            try:
                icon.reparent(strip, x, 0)
                icon.configure(width=SLOT, height=SLOT)
                icon.send_event(event.ClientMessage(window=icon, client_type=xembed,
                                                    data=(32, [X.CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0,
                                                               strip.id, 0])))
                icon.map()
                d.sync()
            except Exception as e:  # the icon went away meanwhile
                print("embedding %d failed: %s" % (wid, e), file=sys.stderr, flush=True)
                continue
            log.write(json.dumps({"dock": wid, "x": strip_x + x, "y": strip_y, "size": SLOT,
                                  "time": time.time()}) + "\n")


if __name__ == "__main__":
    sys.exit(main())
