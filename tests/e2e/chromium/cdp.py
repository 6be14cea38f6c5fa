"""Headless Chromium driven over the DevTools protocol on a pipe
(--remote-debugging-pipe: commands on fd 3, replies and events on fd 4, each
message JSON text ended by a NUL byte). Standard library only."""

import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


class CdpError(RuntimeError):
    pass


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="olvary-chromium-")
        to_child_r, self._to_child = os.pipe()
        self._from_child, from_child_w = os.pipe()
        # Move the child's ends above 3 and 4 so that placing them there
        # cannot overwrite one with the other.
        to_child_r, from_child_w = (self._high(to_child_r), self._high(from_child_w))
        # The child expects the pipe ends as fds 3 and 4; bash puts them there.
        argv = ["/bin/bash", "-c", 'exec "$0" "$@" 3<&%d 4>&%d' % (to_child_r, from_child_w), CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe", "about:blank"]
        self.log_path = os.path.join(self.profile, "chromium.log")
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         pass_fds=(to_child_r, from_child_w), start_new_session=True)
        os.close(to_child_r)
        os.close(from_child_w)
        self._next = 1
        self._lock = threading.Condition()
        self._replies = {}
        self._events = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    @staticmethod
    def _high(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
        os.close(fd)
        return moved

    def _read(self):
        buf = b""
        while True:
            try:
                chunk = os.read(self._from_child, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                with self._lock:
                    self._replies[None] = "closed"
                    self._lock.notify_all()
                return
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                msg = json.loads(raw)
                with self._lock:
                    if "id" in msg:
                        self._replies[msg["id"]] = msg
                    else:
                        self._events.append(msg)
                    self._lock.notify_all()

    def send(self, method, params=None, session=None, timeout=20):
        with self._lock:
            mid = self._next
            self._next += 1
        msg = {"id": mid, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self._to_child, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while mid not in self._replies:
                if None in self._replies:
                    raise CdpError("chromium went away: " + self.log_tail())
                left = deadline - time.monotonic()
                if left <= 0:
                    raise CdpError("no reply to %s" % method)
                self._lock.wait(left)
            reply = self._replies.pop(mid)
        if "error" in reply:
            raise CdpError("%s: %s" % (method, reply["error"]))
        return reply.get("result", {})

    def wait_event(self, method, session=None, pred=None, timeout=20):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for i, ev in enumerate(self._events):
                    if ev.get("method") == method and (session is None or ev.get("sessionId") == session) \
                            and (pred is None or pred(ev.get("params", {}))):
                        del self._events[i]
                        return ev.get("params", {})
                left = deadline - time.monotonic()
                if left <= 0:
                    raise CdpError("no %s event" % method)
                self._lock.wait(left)

    def events(self, method, session=None):
        """The params of the events of that method received so far (and not
        yet taken by wait_event), oldest first."""
        with self._lock:
            return [e.get("params", {}) for e in self._events
                    if e.get("method") == method and (session is None or e.get("sessionId") == session)]

    def clear_events(self, session=None):
        with self._lock:
            self._events = [e for e in self._events if session is not None and e.get("sessionId") != session]

    def log_tail(self):
        try:
            lines = open(self.log_path, encoding="utf-8", errors="replace").read().splitlines()
        except OSError:
            return ""
        return "\n".join(l for l in lines if "dbus" not in l)[-1500:]

    def close(self):
        try:
            self.send("Browser.close", timeout=5)
        except CdpError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        os.close(self._to_child)
        shutil.rmtree(self.profile, ignore_errors=True)


class Tab:
    """One page target with scripts that run at the start of every document."""

    def __init__(self, browser, start_scripts):
        self.b = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.target = target
        self.s = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        for source in start_scripts:
            self.send("Page.addScriptToEvaluateOnNewDocument", {"source": source})

    def send(self, method, params=None):
        return self.b.send(method, params, session=self.s)

    def navigate(self, url):
        self.b.clear_events(self.s)
        self.send("Page.navigate", {"url": url})
        self.b.wait_event("Page.loadEventFired", session=self.s)

    def wait_load(self, timeout=20):
        self.b.wait_event("Page.loadEventFired", session=self.s, timeout=timeout)

    def eval(self, expression, await_promise=True):
        r = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": await_promise,
                                           "returnByValue": True, "userGesture": True})
        if "exceptionDetails" in r:
            raise CdpError("page threw: %s" % json.dumps(r["exceptionDetails"])[:600])
        return r["result"].get("value", "__undefined__" if r["result"].get("type") == "undefined" else None)

    def click(self, x, y, modifiers=0, button="left"):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": button,
                                                   "clickCount": 1, "modifiers": modifiers})

    def click_element(self, selector, modifiers=0):
        box = self.eval("(function(){var r=document.querySelector(%s).getBoundingClientRect();"
                        "return [r.left + Math.min(r.width / 2, 5), r.top + r.height / 2];})()" % json.dumps(selector))
        self.click(box[0], box[1], modifiers)

    def log_tail(self):
        try:
            lines = open(self.log_path, encoding="utf-8", errors="replace").read().splitlines()
        except OSError:
            return ""
        return "\n".join(l for l in lines if "dbus" not in l)[-1500:]

    def close(self):
        try:
            self.b.send("Target.closeTarget", {"targetId": self.target})
        except CdpError:
            pass
