"""The command bridge against callers that are not the web app, and against
texts and messages that the host could choke on."""

import html as html_lib
import time
import urllib.parse

import pytest

from harness import wait_for
from harness.pages import case_page, open_first, plain_page
from harness.program import SETTLE, start_on_page

pytestmark = pytest.mark.program

REFUSED = "Command notify not allowed by ACL"

# Calls once the window is hidden (closed to the tray), so that an allowed
# call shows its notification.
WHEN_HIDDEN = """
  function whenHidden(go) {
    if (document.visibilityState === 'hidden') return go();
    document.addEventListener('visibilitychange', function once() {
      if (document.visibilityState !== 'hidden') return;
      document.removeEventListener('visibilitychange', once);
      go();
    });
  }"""

# Reports the outcome of one notify call through the host command bridge.
CALLER = """<script>
(function () {""" + WHEN_HIDDEN + """
  var who = new URLSearchParams(location.search).get('who');
  var report = window['olvary' + 'Test'].send;
  var host = window.__olvaryHost;
  if (!host) { report('call', {who: who, bridge: false}); return; }
  whenHidden(function () {
    host.invoke('notify', {title: 'from ' + who, body: 'b'}).then(function (v) {
      report('call', {who: who, bridge: true, ok: true, value: v === undefined ? null : v});
    }, function (e) {
      report('call', {who: who, bridge: true, ok: false, error: String(e)});
    });
  });
})();
</script>"""

# The same for documents that cannot use relative addresses (data:, srcdoc).
INLINE_CALLER = """<script>
(function () {""" + WHEN_HIDDEN.replace("%", "%%") + """
  function report(d) {
    d.kind = 'call'; d.href = String(location.href); d.ts = Date.now();
    // Spelled apart, like the report script's name (see harness/pages.py).
    navigator.sendBeacon('%(base)s/__' + 'event', JSON.stringify(d));
  }
  var host = window.__olvaryHost;
  if (!host) { report({who: '%(who)s', bridge: false}); return; }
  whenHidden(function () {
    host.invoke('notify', {title: 'from %(who)s', body: 'b'}).then(function (v) {
      report({who: '%(who)s', bridge: true, ok: true, value: v === undefined ? null : v});
    }, function (e) { report({who: '%(who)s', bridge: true, ok: false, error: String(e)}); });
  });
})();
</script>"""


def test_frames_with_an_opaque_origin_are_refused_even_on_the_apps_address(world):
    base = world.base_url
    world.add_fixture("caller", plain_page("caller", CALLER))
    srcdoc = html_lib.escape(INLINE_CALLER % {"base": base, "who": "srcdoc"}, quote=True)
    data = "data:text/html," + urllib.parse.quote(INLINE_CALLER % {"base": base, "who": "data"})
    prog, wid, _load = start_on_page(world, "opaque-callers", plain_page("callers", """
<iframe src="/fixture/caller?who=same-origin"></iframe>
<iframe sandbox="allow-scripts" src="/fixture/caller?who=sandboxed"></iframe>
<iframe sandbox="allow-scripts" srcdoc="%s"></iframe>
<iframe src="%s"></iframe>""" % (srcdoc, html_lib.escape(data, quote=True))))
    world.close_window(wid)  # hidden: an allowed call shows its notification
    calls = wait_for(lambda: (lambda c: c if len(c) >= 4 else None)(
        {e["who"]: e for e in world.events("call")}), 30, message="the four frames' calls")
    # (The dev web app adds the "host" header to every event: "bridge" says
    # whether the frame had the page-side bridge.)
    assert all(c["bridge"] for c in calls.values()), calls
    assert calls["same-origin"]["ok"] and calls["same-origin"]["value"] is None
    # A sandboxed frame whose address is the app's, a sandboxed srcdoc frame
    # and a data: frame.
    for who in ("sandboxed", "srcdoc", "data"):
        assert calls[who]["ok"] is False and calls[who]["error"] == REFUSED, calls[who]
    world.wait_notifications(1)
    time.sleep(SETTLE)
    assert [n["summary"] for n in world.notifications()] == ["from same-origin"]
    assert prog.stderr_text() == ""


TEXTS = r"""
(function () {
  var d = window.__OLVARY_DESKTOP__;
  var host = window.__olvaryHost;
  var results = [];
  function step(p) {
    return Promise.resolve(p).then(function (v) { results.push(v === undefined ? '__undefined__' : v); },
                                   function (e) { results.push({error: String(e)}); });
  }
  // A call the host cannot read: its reply still carries its id.
  function unreadable() {
    return new Promise(function (resolve) {
      document.addEventListener('olvary-host-reply', function listen(e) {
        var r = JSON.parse(e.detail);
        if (r.id !== 777777) return;
        document.removeEventListener('olvary-host-reply', listen);
        resolve(r);
      });
      document.dispatchEvent(new CustomEvent('olvary-host-request',
        {detail: '{"id":777777,"cmd":"notify","args":{"title":'}));
    });
  }
  return step(d.notify('\uD800x', 'b'))
    .then(function () { return step(d.notify('a', 'y\uDFFF')); })
    .then(function () { return step(host.invoke('notify', {title: '\uDC00\uD800', body: '\uD83D\uDE00'})); })
    .then(function () { return step(d.notify('a\u0000b', '\u0000c\u0000')); })
    .then(function () { return step(unreadable()); })
    .then(function () { return results; });
})()
"""


def test_lone_surrogates_and_nul_reach_the_notification_replaced(world):
    path = world.add_fixture("texts", case_page("texts", TEXTS))
    open_first(world, path)
    prog = world.start()
    wid = world.wait_window(viewable=True)
    world.wait_load(path)
    world.close_window(wid)
    result = world.wait_event("case", lambda e: e.get("name") == "texts")
    assert result["ok"], result
    assert result["value"] == [None, None, None, None,
                               {"id": 777777, "ok": False, "error": "malformed command call"}]
    shown = world.wait_notifications(4)
    assert [(n["summary"], n["body"]) for n in shown] == [
        ("\ufffdx", "b"),
        ("a", "y\ufffd"),
        ("\ufffd\ufffd", "\U0001F600"),
        ("a\ufffdb", "\ufffdc\ufffd"),
    ]
    assert prog.stderr_text() == ""


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def hand_over_seconds(world):
    started = time.monotonic()
    later = world.start([])
    assert later.wait(15) == 0
    return time.monotonic() - started


def test_a_frame_flooding_oversized_calls_cannot_stall_or_bloat_the_program(world):
    other = world.other_origin
    world.add_fixture("flood", plain_page("flood", """<script>
var report = window['olvary' + 'Test'].send;
var big = 'x'.repeat(32 * 1024 * 1024);
var n = 0;
function again() {
  window.__olvaryHost.invoke('notify', {title: big, body: 'b'}).then(function () {
    report('flood', {n: ++n, error: null});
  }, function (e) {
    n += 1;
    if (n === 1 || n % 20 === 0) report('flood', {n: n, error: String(e)});
    setTimeout(again, 0);
  });
}
again();
</script>"""))
    # The flooding frame comes 4 s after the page, so the idle figure can be
    # taken first.
    prog, _wid, _load = start_on_page(world, "flooded", plain_page("flooded", """<p>app</p><script>
setTimeout(function () {
  var f = document.createElement('iframe');
  f.src = '%s/fixture/flood';
  document.body.appendChild(f);
}, 4000);
</script>""" % other))
    time.sleep(1.5)
    idle = 0
    for _ in range(5):
        idle = max(idle, rss_kib(prog.pid))
        time.sleep(0.2)
    baseline = hand_over_seconds(world)

    first = world.wait_event("flood", lambda e: e["n"] == 1, timeout=30)
    assert first["error"] == "command call too large: more than 1048576 bytes"
    wait_for(lambda: any(e["n"] >= 20 for e in world.events("flood")), 30, message="the flood to be under way")
    peak = idle
    handovers = []
    end = time.monotonic() + 6
    while time.monotonic() < end:
        peak = max(peak, rss_kib(prog.pid))
        time.sleep(0.2)
        if len(handovers) < 2 and time.monotonic() > end - 4 + 2 * len(handovers):
            handovers.append(hand_over_seconds(world))
    calls = max(e["n"] for e in world.events("flood"))
    print("idle RSS %d KiB, peak %d KiB (+%.1f MiB); hand-over idle %.3f s, flooded %s; %d calls refused"
          % (idle, peak, (peak - idle) / 1024, baseline, ["%.3f" % h for h in handovers], calls))
    assert all(e["error"] for e in world.events("flood")), "no oversized call may succeed"
    assert peak - idle <= 64 * 1024
    assert handovers and max(handovers) < 0.5
    assert prog.running()
