"""The heavy page of the dev web app: a single-page app the size of a real one.

Made in memory on first use (nothing downloaded, nothing large in
the repository): about 3 MB of script that builds a 2,000-item list, about
0.6 MB of images, a 1 s timer, and pushState routing to one item. Script and
images have content-hashed names and are served as immutable, as a real web
app's build serves them, so a second start with the same profile takes them
from the cache; the page itself is never cached.

The page defines window.__olvaryNavigate (the desktop program hands it a deep
link's address; it routes in place and returns true) unless it is asked not
to. Every time it shows an item it takes the wall clock
(performance.timeOrigin + performance.now()) right after the item is in the
document, keeps it in <html data-shown-at> and then reports it as a "shown"
event; the report goes out after the reading, so it does not delay it.

Standard library only.
"""

import hashlib
import json
import random
import struct
import threading
import zlib

ITEMS = 2000
SCRIPT_BYTES = 3_000_000
IMAGES = 6
IMAGE_SIDE = (184, 181)  # RGB noise: about 100 KB each, PNG cannot shrink it

WORDS = ("water plants reply dentist invoice garden review draft budget call train ticket "
         "laundry groceries report meeting slides refund parcel bike repair tax form renew "
         "passport library book birthday present flight hotel plumber quote paint shelf").split()


class Assets:
    """The heavy app's files, made once."""

    def __init__(self):
        self._lock = threading.Lock()
        self._made = False
        self.files = {}  # path -> (content type, bytes)
        self.script_path = ""
        self.image_paths = []

    def wait(self):
        """Makes the files on first use (a fraction of a second), so that a
        server that never serves the heavy page does not pay for it."""
        with self._lock:
            if not self._made:
                self._make()
                self._made = True
        return self

    def sizes(self):
        self.wait()
        return {
            "items": ITEMS,
            "script_bytes": len(self.files[self.script_path][1]),
            "image_bytes": sum(len(self.files[p][1]) for p in self.image_paths),
            "script": self.script_path,
            "images": list(self.image_paths),
        }

    def _make(self):
        rnd = random.Random(26)
        for n in range(IMAGES):
            data = png(IMAGE_SIDE[0], IMAGE_SIDE[1], rnd)
            path = "/assets/img-%d.%s.png" % (n, digest(data))
            self.files[path] = ("image/png", data)
            self.image_paths.append(path)
        script = make_script(rnd, self.image_paths).encode("utf-8")
        self.script_path = "/assets/app.%s.js" % digest(script)
        self.files[self.script_path] = ("text/javascript; charset=utf-8", script)


def digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


def png(width, height, rnd):
    """An RGB PNG of noise, stored without compression gains."""
    rows = b"".join(b"\0" + rnd.randbytes(width * 3) for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def phrase(rnd, n):
    return " ".join(rnd.choice(WORDS) for _ in range(n))


def make_script(rnd, images):
    items = [{"id": i, "title": phrase(rnd, 4).capitalize(), "notes": phrase(rnd, 24),
              "tags": [rnd.choice(WORDS) for _ in range(3)], "due": "2027-%02d-%02d" % (rnd.randint(1, 12),
                                                                                      rnd.randint(1, 28)),
              "img": rnd.randrange(len(images))} for i in range(1, ITEMS + 1)]
    head = "var HEAVY_IMAGES = %s;\nvar HEAVY_ITEMS = %s;\nvar HEAVY_MODULES = [];\n" % (
        json.dumps(images), json.dumps(items, separators=(",", ":")))
    # Module code to make up a real bundle's size: each formats an item its own
    # way; the list runs a few of them for every item.
    modules = []
    size = len(head) + len(APP_JS)
    n = 0
    while size < SCRIPT_BYTES:
        strings = json.dumps([phrase(rnd, 6) for _ in range(12)])
        m = ("HEAVY_MODULES.push(function mod%d(item) {\n"
             "  var table = %s;\n"
             "  var acc = %d;\n"
             "  for (var i = 0; i < item.title.length; i++) acc = (acc * 31 + item.title.charCodeAt(i)) %% 1000003;\n"
             "  var pick = table[acc %% table.length];\n"
             "  if (item.tags.indexOf(pick.split(' ')[0]) >= 0) return pick.toUpperCase();\n"
             "  return item.due.slice(5) + ' ' + pick.split(' ').slice(0, 2).join(' ');\n"
             "});\n" % (n, strings, rnd.randrange(1000)))
        modules.append(m)
        size += len(m)
        n += 1
    return head + "".join(modules) + APP_JS


APP_JS = r"""
(function () {
  var list = document.getElementById('items');
  var view = document.getElementById('item-view');
  var byId = {};
  var rows = {};
  var frag = document.createDocumentFragment();
  HEAVY_ITEMS.forEach(function (item) {
    byId[item.id] = item;
    var li = document.createElement('li');
    rows[item.id] = li;  // no element ids: the load report measures every element that has one
    var img = document.createElement('img');
    img.src = HEAVY_IMAGES[item.img];
    img.width = 28; img.height = 28; img.alt = '';
    var a = document.createElement('a');
    a.href = '/app?item=' + item.id;
    a.textContent = item.title;
    var badge = document.createElement('span');
    badge.className = 'badge';
    badge.textContent = HEAVY_MODULES[item.id % HEAVY_MODULES.length](item);
    li.appendChild(img); li.appendChild(a); li.appendChild(badge);
    frag.appendChild(li);
  });
  list.appendChild(frag);
  list.addEventListener('click', function (e) {
    var a = e.target.closest && e.target.closest('a');
    if (!a) return;
    e.preventDefault();
    history.pushState(null, '', a.getAttribute('href'));
    route('click');
  });

  var shown = null;
  function route(via) {
    var id = new URLSearchParams(location.search).get('item');
    var item = id !== null ? byId[id] : undefined;
    if (shown) shown.classList.remove('current');
    if (!item) {
      view.innerHTML = '<p class="muted">No item chosen.</p>';
      return;
    }
    view.innerHTML = '';
    var h = document.createElement('h1');
    h.id = 'item-title';
    h.textContent = item.title;
    var p = document.createElement('p');
    p.textContent = item.notes;
    var d = document.createElement('p');
    d.className = 'muted';
    d.textContent = 'due ' + item.due + ' \u00b7 ' + item.tags.join(', ');
    view.appendChild(h); view.appendChild(p); view.appendChild(d);
    view.dataset.item = item.id;
    shown = rows[item.id];
    shown.classList.add('current');
    // The item is in the document now: read the clock first, report after.
    var at = performance.timeOrigin + performance.now();
    document.documentElement.dataset.shownAt = String(at);
    olvaryTest.send('shown', {item: String(item.id), shown_at: at, via: via});
  }
  window.addEventListener('popstate', function () { route('popstate'); });

  if (!document.documentElement.hasAttribute('data-nohook')) {
    // The desktop program hands deep links here: route in place when the
    // address is one of this page's, refuse (it then navigates) otherwise.
    window.__olvaryNavigate = function (address) {
      var u;
      try { u = new URL(String(address), location.href); } catch (e) { return false; }
      if (u.origin !== location.origin || u.pathname !== location.pathname) return false;
      history.pushState(null, '', u.pathname + u.search + u.hash);
      route('hook');
      return true;
    };
  }

  var clock = document.getElementById('clock');
  setInterval(function () { clock.textContent = new Date().toLocaleTimeString(); }, 1000);
  route('load');
})();
"""

STYLE = """
#items { list-style: none; padding: 0; margin: 0; max-height: 560px; overflow: auto; }
#items li { display: flex; align-items: center; gap: 8px; padding: 3px 2px; border-bottom: 1px solid #eef0f4; }
#items li.current { background: #e8eefc; }
#items img { border-radius: 4px; }
.badge { margin-left: auto; color: #6b7285; font-size: 12px; }
.cols { display: flex; gap: 18px; max-width: 1000px; margin: 20px auto; padding: 0 18px; }
.cols > .card { flex: 1; min-width: 0; }
"""


def body_html(assets, hook):
    """The page body: the add box, the item view, the list and the bundle."""
    return (
        '<header><span class="logo">olvary</span><nav>'
        '<a id="nav-app" href="/app">Tasks</a><a id="nav-inbox" href="/lists/inbox">Inbox</a>'
        '</nav><span class="muted" id="clock"></span></header>'
        '<style>%s</style>'
        '<div class="cols"><div class="card"><h1>Tasks</h1>'
        '<form class="add" id="add-form" onsubmit="return false">'
        '<input id="add-box" name="text" autocomplete="off" placeholder="Add a task\u2026">'
        '<button id="add-btn" type="submit">Add</button></form>'
        '<ul id="items"></ul></div>'
        '<div class="card" id="item-view"></div></div>'
        '%s<script src="%s"></script>' % (
            STYLE, "" if hook else "<script>document.documentElement.setAttribute('data-nohook', '')</script>",
            assets.script_path))


ASSETS = Assets()
