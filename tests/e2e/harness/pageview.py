#!/usr/bin/python3
"""A bare WebKitGTK window that shows one URL: lets the harness check the dev
web app's pages in the same engine as the program, without the program.

    pageview.py URL [TITLE]
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

win = Gtk.Window(title=sys.argv[2] if len(sys.argv) > 2 else "pageview")
win.set_default_size(900, 700)
view = WebKit2.WebView()
win.add(view)
win.connect("destroy", Gtk.main_quit)
view.load_uri(sys.argv[1])
win.show_all()
Gtk.main()
