#!/usr/bin/env python3
"""olvary dev web app: a small to-do application for running the desktop program
against, and the web end of the end-to-end tests.

    python3 tools/devserver/server.py [--port 4000] [--host 127.0.0.1]

Pages:
  /app                    the to-do page with the add box ("Add a task…");
                          /app?item=ID also shows that item. It routes the
                          desktop program's deep links in place
                          (window.__olvaryNavigate, with history.pushState)
                          and reports each as a "routed" event (unless
                          the config's "router" is false)
  /lists/<name>, /settings, /item..., anything else
                          a plain page without the add box that shows its path
  /fixture/<name>         a test page (built-in ones below, or ones added with
                          POST /__fixture {"name": ..., "html": ...})
  /files/<name>           a file without Content-Disposition: application/zip for
                          *.zip, else application/octet-stream (type=... overrides),
                          body from body=...
  /redirect-loop          redirects to itself, for ever
  /download/<name>        an attachment: Content-Disposition filename="<name>"
                          (or the whole header value from cd=...), body from
                          body=... (default "<name> #<n>"); fail=1 sends half
                          the promised body and drops the connection;
                          slow=MS spreads the body over MS milliseconds (with
                          size=N bytes of it), Content-Length sent first
  /image/<name>.svg       a small SVG image (image/svg+xml)
  /heavy                  the heavy page (heavy.py): a single-page app of real size,
                          ~3 MB of script building 2,000 items, ~0.6 MB of images
                          under /assets/ (cached as immutable), a 1 s timer, and
                          window.__olvaryNavigate routing to ?item=N in place;
                          ?nohook leaves the hook out
Query parameters understood by every page:
  item=N                  /heavy (and /app when it serves the heavy page): show item N
  delay=MS                /app only: render the to-do UI MS ms after load
  draft=TEXT              /app only: start the add box with TEXT in it
  run=JS                  run JS after the load event (after run_delay=MS)
Test endpoints (never listed in the request log themselves):
  GET  /__log             {"requests": [...], "events": [...], "config": {...}}
  POST /__event           a page reports an event (JSON object with "kind")
  POST /__reset           clear requests and events
  POST /__config          merge JSON into the defaults for /app (delay_ms, draft,
                          router: false for a page without the deep-link router,
                          status: answer /app with that HTTP status instead,
                          hang_ms: answer /app only after that long,
                          app: "heavy" serves the heavy page at /app, with
                          its deep-link hook unless router is false)
  GET  /__heavy           the heavy page's sizes once its files are made
  POST /__fixture         add or replace a fixture page

Python standard library only.
"""

import argparse
import errno
import html
import json
import re
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, quote, urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))
import heavy  # noqa: E402

ADD_BOX_PLACEHOLDER = "Add a task\u2026"


class State:
    """Everything the server remembers, shared by all listening sockets."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.events = []
        self.config = {"delay_ms": 0, "draft": "", "router": True}
        self.todos = ["Water the plants", "Reply to Sam about Friday", "Book the dentist"]
        self.fixtures = {}
        self.port = 0

    def snapshot(self):
        with self.lock:
            return {
                "requests": list(self.requests),
                "events": list(self.events),
                "config": dict(self.config),
                "todos": list(self.todos),
            }


STATE = State()

STYLE = """
:root { color-scheme: light; --accent: #3b6df0; --ink: #1d2230; --muted: #6b7285; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif;
       color: var(--ink); background: #f4f5f8; }
header { display: flex; align-items: center; gap: 14px; padding: 14px 24px;
         background: #fff; border-bottom: 1px solid #e3e5ec; }
header .logo { font-weight: 700; font-size: 18px; color: var(--accent); letter-spacing: .5px; }
header nav a { margin-right: 12px; color: var(--muted); text-decoration: none; }
header nav a:hover { color: var(--ink); }
main { max-width: 640px; margin: 28px auto; padding: 0 18px; }
.card { background: #fff; border: 1px solid #e3e5ec; border-radius: 10px; padding: 18px 20px;
        margin-bottom: 18px; }
h1 { font-size: 22px; margin: 0 0 14px; }
form.add { display: flex; gap: 8px; }
form.add input { flex: 1; font: inherit; padding: 9px 12px; border: 1px solid #cfd3de;
                 border-radius: 7px; }
form.add input:focus { outline: 2px solid var(--accent); border-color: transparent; }
button { font: inherit; padding: 8px 14px; border: 0; border-radius: 7px; background: var(--accent);
         color: #fff; cursor: pointer; }
ul.todos { list-style: none; padding: 0; margin: 14px 0 0; }
ul.todos li { display: flex; align-items: center; gap: 10px; padding: 8px 2px;
              border-bottom: 1px solid #eef0f4; }
ul.todos li:last-child { border-bottom: 0; }
.links a { display: inline-block; margin: 4px 14px 4px 0; }
.muted { color: var(--muted); font-size: 13px; }
code { background: #eef0f6; padding: 1px 5px; border-radius: 4px; }
"""

# Reports go through sendBeacon so that they survive the page being replaced;
# fetch with keepalive is the fallback. Every report carries the page address.
REPORT_SCRIPT = r"""
(function () {
  var started = Date.now();
  function send(kind, data) {
    var ev = Object.assign({kind: kind, href: location.href, ts: Date.now()}, data || {});
    var body = JSON.stringify(ev);
    try {
      if (navigator.sendBeacon && navigator.sendBeacon('/__event', body)) return;
    } catch (e) {}
    try { fetch('/__event', {method: 'POST', body: body, keepalive: true}); } catch (e) {}
  }
  function rects() {
    var out = {};
    document.querySelectorAll('[id]').forEach(function (el) {
      var r = el.getBoundingClientRect();
      if (r.width || r.height) out[el.id] = [r.left, r.top, r.width, r.height];
    });
    return out;
  }
  function boxState(box) {
    return {
      value: box.value,
      selection_start: box.selectionStart,
      selection_end: box.selectionEnd,
      all_selected: box.selectionStart === 0 && box.selectionEnd === box.value.length,
      active: document.activeElement === box,
      has_focus: document.hasFocus()
    };
  }
  function notify(title, body) {
    var bridge = window.__OLVARY_DESKTOP__;
    if (!bridge || typeof bridge.notify !== 'function') {
      send('bridge', {command: 'notify', present: false});
      return Promise.resolve(undefined);
    }
    var p;
    try { p = bridge.notify(title, body); } catch (e) {
      send('bridge', {command: 'notify', present: true, threw: String(e)});
      return Promise.resolve(undefined);
    }
    return Promise.resolve(p).then(function (v) {
      send('bridge', {command: 'notify', present: true, result: v === undefined ? '__undefined__' : v});
      return v;
    }, function (e) {
      send('bridge', {command: 'notify', present: true, rejected: String(e && e.message || e)});
    });
  }
  window.olvaryTest = {send: send, rects: rects, boxState: boxState, notify: notify};

  // Focus and selection of the add box. The report waits a tick so that a
  // focus() followed at once by select() is seen with its selection.
  document.addEventListener('focusin', function (e) {
    var t = e.target;
    if (t && t.matches && t.matches('input[placeholder="Add a task\u2026"]')) {
      setTimeout(function () { send('focus', boxState(t)); }, 0);
    }
  });
  document.addEventListener('select', function (e) {
    var t = e.target;
    if (t && t.matches && t.matches('input[placeholder="Add a task\u2026"]')) send('select', boxState(t));
  }, true);
  window.addEventListener('load', function () {
    var nav = (performance.getEntriesByType && performance.getEntriesByType('navigation')[0]) || null;
    var timing = nav ? nav.toJSON() : {};
    var paint = {};
    (performance.getEntriesByType ? performance.getEntriesByType('paint') : []).forEach(function (p) {
      paint[p.name] = p.startTime;
    });
    send('load', {
      paint: paint,
      title: document.title,
      time_origin: performance.timeOrigin,
      now: performance.now(),
      timing: timing,
      bridge_present: !!window.__OLVARY_DESKTOP__,
      quick_add_present: typeof window.__olvaryQuickAdd === 'function',
      in_frame: window !== window.top,
      visibility: document.visibilityState,
      rects: rects()
    });
    var q = new URLSearchParams(location.search);
    var code = q.get('run');
    if (code) {
      setTimeout(function () {
        try {
          var r = (0, eval)(code);
          Promise.resolve(r).then(function (v) {
            send('run', {ok: true, result: v === undefined ? null : String(v)});
          }, function (e) { send('run', {ok: false, error: String(e)}); });
        } catch (e) { send('run', {ok: false, error: String(e)}); }
      }, parseInt(q.get('run_delay') || '0', 10));
    }
  });
  document.addEventListener('visibilitychange', function () {
    send('visibility', {visibility: document.visibilityState});
  });
  window.addEventListener('pagehide', function () { send('unload', {}); });
})();
"""


def other_host(host_header):
    """The same server under the other loopback name: a second origin."""
    host = (host_header or "").rsplit(":", 1)[0]
    port = STATE.port
    if host == "localhost":
        return "127.0.0.1:%d" % port
    return "localhost:%d" % port


def page(title, body, head_extra=""):
    return (
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%s</title><style>%s</style><script>%s</script>%s</head>"
        "<body>%s</body></html>\n" % (html.escape(title), STYLE, REPORT_SCRIPT, head_extra, body)
    )


def header_html(host):
    return (
        '<header><span class="logo">olvary</span><nav>'
        '<a id="nav-app" href="/app">Tasks</a>'
        '<a id="nav-inbox" href="/lists/inbox">Inbox</a>'
        '<a id="nav-settings" href="/settings">Settings</a>'
        "</nav></header>"
    )


def links_html(host):
    other = other_host(host)
    return (
        '<div class="card links"><h1>Links</h1>'
        '<a id="link-same" href="/lists/inbox">Inbox (same origin)</a>'
        '<a id="link-blank-other" href="http://other.invalid/blank" target="_blank">Other site in a new tab</a>'
        '<a id="link-blank-same" href="/settings" target="_blank">Settings in a new tab</a>'
        '<a id="link-blank-span" href="http://other.invalid/span" target="_blank">'
        '<span id="link-blank-span-inner">Span inside a new-tab link</span></a>'
        '<a id="link-blank-img" href="http://other.invalid/img" target="_blank">'
        '<img id="link-blank-img-inner" alt="image link" width="48" height="24" '
        "src=\"data:image/svg+xml,%%3Csvg xmlns='http://www.w3.org/2000/svg' width='48' height='24'%%3E"
        "%%3Crect width='48' height='24' fill='%%233b6df0'/%%3E%%3C/svg%%3E\"></a>"
        '<a id="link-self" href="/settings" target="_self">Settings (target _self)</a>'
        '<a id="link-other" href="http://other.invalid/page">Other site</a>'
        '<a id="link-other-port" href="http://%s/lists/other">Same server, other origin</a>'
        '<a id="link-mailto" href="mailto:someone@example.invalid?subject=Hello">Write a mail</a>'
        "</div>"
        '<div class="card"><h1>Desktop</h1>'
        '<button id="notify-btn" type="button" '
        "onclick=\"olvaryTest.notify('Reminder', 'Water the plants')\">Notify me</button> "
        '<span class="muted" id="bridge-state"></span>'
        "<script>document.getElementById('bridge-state').textContent = "
        "window.__OLVARY_DESKTOP__ ? 'desktop bridge present' : 'not running in the desktop program';"
        "</script></div>" % html.escape(other)
    )


def todo_ui(todos, draft):
    items = "".join(
        '<li><input type="checkbox" aria-label="done"> <span>%s</span></li>' % html.escape(t) for t in todos
    )
    return (
        '<div class="card"><h1>Tasks</h1>'
        '<form class="add" id="add-form" method="post" action="/app/todos">'
        '<input id="add-box" name="text" autocomplete="off" placeholder="%s" value="%s">'
        '<button id="add-btn" type="submit">Add</button></form>'
        '<ul class="todos" id="todos">%s</ul></div>'
        % (ADD_BOX_PLACEHOLDER, html.escape(draft, quote=True), items)
    )


ADD_SCRIPT = r"""
<script>
(function () {
  function wire() {
    var form = document.getElementById('add-form');
    if (!form || form.dataset.wired) return;
    form.dataset.wired = '1';
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      var box = document.getElementById('add-box');
      var text = box.value.trim();
      if (!text) return;
      fetch('/app/todos', {method: 'POST', headers: {'Content-Type': 'application/json'},
                           body: JSON.stringify({text: text})})
        .then(function (r) { return r.json(); })
        .then(function (d) {
          var li = document.createElement('li');
          li.innerHTML = '<input type="checkbox" aria-label="done"> <span></span>';
          li.querySelector('span').textContent = d.text;
          document.getElementById('todos').appendChild(li);
          box.value = '';
          olvaryTest.send('added', {text: d.text});
        });
    });
  }
  window.olvaryWireAdd = wire;
  wire();
})();
</script>
"""


def item_card(item):
    return ('<div class="card" id="item-card"%s><h1>Item <span id="item-id">%s</span></h1></div>'
            % ("" if item is not None else " hidden", html.escape(item or "")))


# The web app's own router for deep links: an address of this page is shown
# in place, without a reload (the add box keeps what is typed in it);
# anything else is left to the desktop program, which loads it.
ROUTE_SCRIPT = r"""
<script>
(function () {
  function showItem(item) {
    var card = document.getElementById('item-card');
    card.hidden = item === null;
    document.getElementById('item-id').textContent = item || '';
  }
  window.__olvaryNavigate = function (address) {
    var to;
    try { to = new URL(address); } catch (e) { return false; }
    if (to.origin !== location.origin || to.pathname !== location.pathname) return false;
    history.pushState(null, '', to.pathname + to.search);
    showItem(to.searchParams.get('item'));
    var box = document.getElementById('add-box');
    olvaryTest.send('routed', {address: address, item: to.searchParams.get('item'),
                               add_box: box ? box.value : null});
    return true;
  };
  window.addEventListener('popstate', function () {
    showItem(new URLSearchParams(location.search).get('item'));
  });
})();
</script>
"""


def app_page(host, query):
    with STATE.lock:
        todos = list(STATE.todos)
        config = dict(STATE.config)
    delay = _int(query.get("delay", [None])[0], config.get("delay_ms", 0))
    draft = query.get("draft", [config.get("draft", "")])[0]
    ui = todo_ui(todos, draft)
    if delay > 0:
        # The web app renders late: the add box exists only after the timer.
        main = (
            '<div id="app-root"><p class="muted" id="loading">Loading\u2026</p></div>'
            "<template id=\"app-tpl\">%s</template>"
            "<script>setTimeout(function () {"
            "var root = document.getElementById('app-root');"
            "root.innerHTML = document.getElementById('app-tpl').innerHTML;"
            "window.olvaryWireAdd && window.olvaryWireAdd();"
            "olvaryTest.send('rendered', {delay_ms: %d});"
            "}, %d);</script>" % (ui, delay, delay)
        )
    else:
        main = '<div id="app-root">%s</div>' % ui
    item = query.get("item", [None])[0]
    body = (header_html(host) + "<main>" + item_card(item) + main + links_html(host) + "</main>" + ADD_SCRIPT
            + (ROUTE_SCRIPT if config.get("router", True) else ""))
    return page("olvary", body)


def generic_page(host, path, query_text):
    body = (
        header_html(host)
        + '<main><div class="card"><h1 id="page-path">%s</h1>'
        '<p class="muted">query: <code id="page-query">%s</code></p></div>'
        % (html.escape(path), html.escape(query_text))
        + links_html(host)
        + "</main>"
    )
    return page("olvary \u2013 " + path, body)


def builtin_fixture(name, host, query):
    other = other_host(host)
    if name == "cross-origin-iframe":
        src = "http://%s/fixture/frame" % other
        return page(
            "olvary \u2013 iframe",
            "<main><div class=\"card\"><h1>Page with a frame from another origin</h1>"
            '<iframe id="frame" src="%s" width="560" height="220"></iframe>'
            "</div></main>" % html.escape(src),
        )
    if name == "same-origin-iframe":
        return page(
            "olvary \u2013 iframe",
            "<main><div class=\"card\"><h1>Page with a frame from the same origin</h1>"
            '<iframe id="frame" src="/fixture/frame" width="560" height="220"></iframe>'
            "</div></main>",
        )
    if name == "frame":
        return page(
            "olvary \u2013 frame",
            '<p id="frame-text">I am a frame.</p>'
            '<a id="frame-link-blank" href="http://other.invalid/from-frame" target="_blank">new tab from frame</a>',
        )
    if name == "links":
        return page("olvary \u2013 links", "<main>" + links_html(host) + "</main>")
    return None


def heavy_page(hook):
    return page("olvary", heavy.body_html(heavy.ASSETS.wait(), hook))


def with_report_script(content):
    """Bare fixtures still report their loads: the report script goes first in
    the head (or first in the document when there is no head)."""
    tag = "<script>%s</script>" % REPORT_SCRIPT
    m = re.search(r"<head[^>]*>", content, re.I)
    if m:
        return content[:m.end()] + tag + content[m.end():]
    m = re.search(r"<html[^>]*>", content, re.I)
    if m:
        return content[:m.end()] + tag + content[m.end():]
    return tag + content


def _int(text, default):
    try:
        return int(text)
    except (TypeError, ValueError):
        return default


class Handler(BaseHTTPRequestHandler):
    server_version = "olvary-devserver/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    # --- helpers -------------------------------------------------------
    def _record(self):
        with STATE.lock:
            STATE.requests.append({
                "method": self.command,
                "path": self.path,
                "host": self.headers.get("Host", ""),
                "time": time.time(),
                "user_agent": self.headers.get("User-Agent", ""),
                "client": self.client_address[0],
                "cookie": self.headers.get("Cookie", ""),
                "cache_control": self.headers.get("Cache-Control", ""),
                "pragma": self.headers.get("Pragma", ""),
            })

    def _body(self):
        length = _int(self.headers.get("Content-Length"), 0)
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, content, ctype="text/html; charset=utf-8", extra=None, cache_control="no-store"):
        data = content.encode("utf-8") if isinstance(content, str) else content
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", cache_control)
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _json(self, status, obj):
        self._send(status, json.dumps(obj), "application/json")

    # --- routes --------------------------------------------------------
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path == "/__log":
            return self._json(200, STATE.snapshot())
        if url.path == "/__heavy":
            return self._json(200, heavy.ASSETS.sizes())
        self._record()
        host = self.headers.get("Host", "")
        query = parse_qs(url.query, keep_blank_values=True)
        if url.path == "/":
            return self._send(302, "", extra={"Location": "/app"})
        if url.path == "/favicon.ico":
            return self._send(404, "", "text/plain")
        if url.path == "/login":
            # A login as the web app does it: a lasting cookie, then the app.
            user = query.get("user", ["someone"])[0]
            return self._send(302, "", extra={"Location": "/app",
                                               "Set-Cookie": "login=%s; Max-Age=86400; Path=/; HttpOnly" % user})
        if url.path == "/app/todos":
            with STATE.lock:
                return self._json(200, {"todos": list(STATE.todos)})
        if url.path == "/app":
            # A test can send the window's first page elsewhere, once.
            with STATE.lock:
                redirect = STATE.config.pop("redirect_once", None)
                status = _int(str(STATE.config.get("status", "")), 0)
                hang_ms = _int(str(STATE.config.get("hang_ms", "")), 0)
                config_app = STATE.config.get("app")
                hook_on = STATE.config.get("router", True) is not False
            if hang_ms:
                time.sleep(hang_ms / 1000.0)  # a server that takes the request and does not answer
            if redirect:
                return self._send(302, "", extra={"Location": str(redirect)})
            if status:
                return self._send(status, page("status %d" % status, "<p>the server answered %d</p>" % status))
            if config_app == "heavy":
                return self._send(200, heavy_page(hook_on and "nohook" not in query))
            return self._send(200, app_page(host, query))
        if url.path == "/heavy":
            return self._send(200, heavy_page("nohook" not in query))
        if url.path.startswith("/assets/"):
            found = heavy.ASSETS.wait().files.get(url.path)
            if found is None:
                return self._send(404, "", "text/plain")
            # Content-hashed names: cached for good, as a web app's build serves them.
            return self._send(200, found[1], found[0],
                              cache_control="public, max-age=31536000, immutable")
        if url.path.startswith("/download/"):
            return self._download(url.path[len("/download/"):], query)
        if url.path.startswith("/image/") and url.path.endswith(".svg"):
            svg = ("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='120'>"
                   "<rect width='200' height='120' fill='#3a7'/></svg>")
            return self._send(200, svg, ctype="image/svg+xml")
        if url.path.startswith("/files/"):
            return self._file(url.path[len("/files/"):], query)
        if url.path == "/redirect-loop":
            return self._send(302, "", extra={"Location": "/redirect-loop"})
        if url.path.startswith("/fixture/"):
            name = url.path[len("/fixture/"):]
            with STATE.lock:
                content = STATE.fixtures.get(name)
            if content is None:
                content = builtin_fixture(name, host, query)
            if content is None:
                return self._send(404, page("not found", "<p>no fixture %s</p>" % html.escape(name)))
            if "olvaryTest" not in content and "__event" not in content:
                content = with_report_script(content)
            return self._send(200, content)
        return self._send(200, generic_page(host, url.path, url.query))

    def _file(self, name, query):
        """A file served as itself, with no Content-Disposition."""
        from urllib.parse import unquote
        name = unquote(name)
        default_type = "application/zip" if name.endswith(".zip") else "application/octet-stream"
        ctype = query.get("type", [default_type])[0]
        body = query.get("body", ["PK\x03\x04 %s" % name])[0].encode("utf-8")
        return self._send(200, body, ctype)

    def _download(self, name, query):
        from urllib.parse import unquote
        name = unquote(name)
        with STATE.lock:
            STATE.downloads = getattr(STATE, "downloads", 0) + 1
            n = STATE.downloads
        body = query.get("body", ["%s #%d" % (name, n)])[0].encode("utf-8")
        disposition = query.get("cd", [None])[0] or 'attachment; filename="%s"' % name.replace('"', '\\"')
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", disposition)
        self.send_header("Cache-Control", "no-store")
        if query.get("fail", [""])[0] == "1":
            # Promise more than comes, then drop the connection.
            self.send_header("Content-Length", str(len(body) * 2 + 100000))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return None
        slow_ms = _int(query.get("slow", ["0"])[0], 0)
        if slow_ms > 0 and "size" in query:
            size = _int(query["size"][0], len(body))
            body = (body * (size // max(1, len(body)) + 1))[:size]
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return None
        if slow_ms <= 0:
            self.wfile.write(body)
            return None
        pieces = 20
        step = max(1, -(-len(body) // pieces))
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            time.sleep(slow_ms / 1000.0 / pieces)
        return None

    def do_POST(self):
        url = urlsplit(self.path)
        raw = self._body()
        if url.path == "/__event":
            try:
                ev = json.loads(raw.decode("utf-8") or "{}")
                if not isinstance(ev, dict):
                    ev = {"kind": "invalid", "raw": ev}
            except (ValueError, UnicodeDecodeError):
                ev = {"kind": "invalid", "raw": raw.decode("utf-8", "replace")}
            ev["received"] = time.time()
            ev["host"] = self.headers.get("Host", "")
            with STATE.lock:
                STATE.events.append(ev)
            return self._send(204, b"", "text/plain")
        if url.path == "/__reset":
            with STATE.lock:
                STATE.requests.clear()
                STATE.events.clear()
            return self._json(200, {"ok": True})
        if url.path == "/__config":
            try:
                cfg = json.loads(raw.decode("utf-8") or "{}")
            except ValueError:
                return self._json(400, {"error": "config must be a JSON object"})
            if not isinstance(cfg, dict):
                return self._json(400, {"error": "config must be a JSON object"})
            with STATE.lock:
                STATE.config.update(cfg)
                return self._json(200, dict(STATE.config))
        if url.path == "/__fixture":
            try:
                fx = json.loads(raw.decode("utf-8"))
                name, content = fx["name"], fx["html"]
            except (ValueError, KeyError, TypeError, UnicodeDecodeError):
                return self._json(400, {"error": "expected {\"name\": ..., \"html\": ...}"})
            with STATE.lock:
                STATE.fixtures[str(name)] = str(content)
            return self._json(200, {"ok": True, "path": "/fixture/" + quote(str(name))})
        self._record()
        if url.path == "/app/todos":
            text = ""
            ctype = self.headers.get("Content-Type", "")
            if ctype.startswith("application/json"):
                try:
                    text = str(json.loads(raw.decode("utf-8")).get("text", ""))
                except (ValueError, AttributeError, UnicodeDecodeError):
                    return self._json(400, {"error": "expected {\"text\": ...}"})
            else:
                text = parse_qs(raw.decode("utf-8", "replace")).get("text", [""])[0]
            text = text.strip()
            if not text:
                return self._json(400, {"error": "empty task"})
            with STATE.lock:
                STATE.todos.append(text)
            if ctype.startswith("application/json"):
                return self._json(201, {"text": text})
            return self._send(303, "", extra={"Location": "/app"})
        return self._send(405, "method not allowed", "text/plain")


class V6Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()


def bind(host, port):
    """Listen on host (IPv4) and, for the loopback names, also on ::1 with the
    same port, since "localhost" may resolve to either."""
    want_v6 = host in ("127.0.0.1", "localhost")
    for _ in range(50):
        v4 = ThreadingHTTPServer((("127.0.0.1" if host == "localhost" else host), port), Handler)
        v4.daemon_threads = True
        real = v4.server_address[1]
        if not want_v6:
            return real, [v4]
        try:
            v6 = V6Server(("::1", real), Handler)
            v6.daemon_threads = True
            return real, [v4, v6]
        except OSError as e:
            if e.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
                return real, [v4]  # no IPv6 loopback here
            v4.server_close()
            if port != 0:
                raise
    raise OSError("could not find a port free on both 127.0.0.1 and ::1")


def main(argv=None):
    ap = argparse.ArgumentParser(description="olvary dev web app")
    ap.add_argument("--port", type=int, default=4000, help="port (0: pick a free one)")
    ap.add_argument("--host", default="127.0.0.1", help="address to listen on (default loopback)")
    args = ap.parse_args(argv)
    port, servers = bind(args.host, args.port)
    STATE.port = port
    print("listening on http://127.0.0.1:%d" % port, flush=True)
    print("open http://localhost:%d/app" % port, file=sys.stderr, flush=True)
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    try:
        servers[0].serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
