"""One test's private desktop: X server, window manager, session bus, XDG
directories, dev web app, notification daemon and test browser.

Everything a World starts runs in its own process group and carries the
world's marker in its environment, so that teardown can end all of it,
including processes that left their group."""

import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid
from pathlib import Path

from . import x11
from .util import WaitTimeout, is_zombie, kill_group, pids_with_env, spawn, wait_for

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent.parent
DEVSERVER = REPO / "tools" / "devserver" / "server.py"
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
MARKER = "OLVARY_E2E_WORLD"

# Generous: a cold WebKit start under Xvfb on a busy two-core machine takes
# several seconds.
START_TIMEOUT = float(os.environ.get("OLVARY_E2E_TIMEOUT", "30"))

# Passed through from the environment pytest runs in; everything else of the
# outer session (its display, bus, desktop) stays out of the world.
PASS_THROUGH = ("PATH", "TERM", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                "G_MESSAGES_DEBUG", "G_DEBUG", "G_SLICE")

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <!-- Only services the test puts here can be started on demand: no real
       notification daemon or accessibility bus sneaks in. -->
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

BROWSER_SCRIPT = """#!/bin/sh
# Test browser: remembers what it was asked to open.
for a in "$@"; do printf '%s\\n' "$a" >> {log}; done
"""


def system_handlers(data_dirs, types):
    """Desktop ids that the system's application folders associate with each
    of the given types: {type: [id, ...]}."""
    found = {}
    for d in data_dirs.split(":"):
        apps = Path(d) / "applications"
        if not apps.is_dir():
            continue
        for path in apps.rglob("*"):
            if path.name in ("mimeinfo.cache", "defaults.list") or path.suffix == ".desktop":
                try:
                    text = path.read_text(encoding="utf-8", errors="replace")
                except OSError:
                    continue
                desktop_id = "-".join(path.relative_to(apps).parts)
                for line in text.splitlines():
                    key, _, value = line.partition("=")
                    key = key.strip()
                    if path.suffix == ".desktop" and key == "MimeType":
                        for t in value.split(";"):
                            if t.strip() in types:
                                found.setdefault(t.strip(), set()).add(desktop_id)
                    elif key in types:
                        found.setdefault(key, set()).update(i for i in value.split(";") if i)
    return {t: sorted(ids) for t, ids in found.items()}


class Program:
    """A started olvary process with its output captured to files."""

    def __init__(self, proc, stdout_path, stderr_path, argv):
        self.proc = proc
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path
        self.argv = argv

    @property
    def pid(self):
        return self.proc.pid

    def stdout_text(self):
        return Path(self.stdout_path).read_text(encoding="utf-8", errors="replace")

    def stderr_text(self):
        return Path(self.stderr_path).read_text(encoding="utf-8", errors="replace")

    def wait(self, timeout=START_TIMEOUT):
        """Exit status (negative: killed by that signal). Raises on timeout."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout("program %s still running after %.1fs" % (self.argv, timeout)) from None

    def running(self):
        return self.proc.poll() is None

    def signal(self, sig):
        self.proc.send_signal(sig)

    def terminate(self, grace=5.0):
        kill_group(self.proc, grace)
        return self.proc.returncode


class World:
    def __init__(self, screen="1280x1024x24", notifications=True, notify_delay=0.0,
                 notify_capabilities="body", browser=True, keep=False, compositor=None):
        self.screen = screen
        # None: Xvfb with openbox; "weston" or "mutter": a headless Wayland
        # compositor whose XWayland is the program's X server.
        self.compositor = compositor
        self.want_notifications = notifications
        self.notify_delay = notify_delay
        self.notify_capabilities = notify_capabilities
        self.want_browser = browser
        self.keep = keep
        self.id = uuid.uuid4().hex[:12]
        # Short path: the bus and instance sockets live under it.
        self.root = Path(tempfile.mkdtemp(prefix="olv-"))
        self._procs = []  # (name, Popen), ended in reverse order
        self.programs = []
        self.display = None
        self.port = None
        self.base_url = None
        self.env = None

    # ----------------------------------------------------------------- set-up
    def start_all(self):
        try:
            self._make_dirs()
            self._base_env()
            if self.compositor == "weston":
                self._start_weston()
            elif self.compositor == "mutter":
                self._start_mutter()
            else:
                self._start_x()
            if not hasattr(self, "bus_address"):
                self._start_dbus()
            self._start_devserver()
            if self.want_notifications:
                self._start_notifyd()
            self._install_browser()
        except BaseException:
            self.close()
            raise
        return self

    def _make_dirs(self):
        r = self.root
        self.home = r / "home"
        self.config_home = r / "config"
        self.data_home = r / "data"
        self.cache_home = r / "cache"
        self.state_home = r / "state"
        self.runtime_dir = r / "run"
        self.logs = r / "logs"
        self.dbus_services = r / "dbus-services"
        for p in (self.home, self.config_home, self.data_home, self.cache_home, self.state_home,
                  self.runtime_dir, self.logs, self.dbus_services):
            p.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)

    def _base_env(self):
        env = {k: os.environ[k] for k in PASS_THROUGH if k in os.environ}
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        env.update({
            MARKER: self.id,
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_STATE_HOME": str(self.state_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            # Xvfb has no GPU: without these the view stays blank on screenshots.
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "USER": os.environ.get("USER", "root"),
            "LOGNAME": os.environ.get("LOGNAME", os.environ.get("USER", "root")),
        })
        self.env = env

    def _log(self, name):
        return open(self.logs / name, "ab")

    def _spawn(self, name, argv, **kw):
        kw.setdefault("stdout", self._log(name + ".out"))
        kw.setdefault("stderr", self._log(name + ".err"))
        proc = spawn(argv, kw.pop("env", self.env), **kw)
        self._procs.append((name, proc))
        return proc

    def _start_x(self):
        rfd, wfd = os.pipe()
        try:
            self._spawn("xvfb", ["Xvfb", "-displayfd", str(wfd), "-screen", "0", self.screen,
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(wfd,))
        finally:
            os.close(wfd)
        with os.fdopen(rfd, "rb") as r:
            line = r.readline().strip()
        if not line:
            raise RuntimeError("Xvfb did not start: " + (self.logs / "xvfb.err").read_text(errors="replace"))
        self.display = ":" + line.decode()
        self.env["DISPLAY"] = self.display
        self._spawn("openbox", ["openbox", "--sm-disable"])
        wait_for(lambda: x11.wm_ready(self.env), START_TIMEOUT, message="openbox to manage the screen")
        self._maps_log = self.logs / "maps.jsonl"
        rec = self._spawn("maprec", [PYTHON, str(HERE / "maprec.py"), str(self._maps_log)],
                          stdout=subprocess.PIPE)
        if rec.stdout.readline().strip() != b"ready":
            raise RuntimeError("window map recorder did not start")

    def _start_weston(self):
        # XWayland's sockets live there; Xvfb makes the directory itself,
        # weston does not.
        x11_unix = Path("/tmp/.X11-unix")
        if not x11_unix.exists():
            x11_unix.mkdir(exist_ok=True)
            os.chmod(x11_unix, 0o1777)
        w, h = self.screen.split("x")[:2]
        self.wayland_display = "wayland-olv-" + self.id
        self._weston_log = self.logs / "weston.log"
        # --debug lets weston-screenshooter take the screen.
        self._spawn("weston", ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=" + w,
                               "--height=" + h, "--xwayland", "--socket=" + self.wayland_display,
                               "--log=" + str(self._weston_log), "--idle-time=0", "--debug"])

        def x_display():
            text = self._weston_log.read_text(errors="replace") if self._weston_log.exists() else ""
            m = re.search(r"xserver listening on display (:\d+)", text)
            return m.group(1) if m else None
        self.display = wait_for(x_display, START_TIMEOUT, message="weston's XWayland display")
        self.env.update({"DISPLAY": self.display, "WAYLAND_DISPLAY": self.wayland_display,
                         "XDG_SESSION_TYPE": "wayland"})
        # The first X client starts XWayland, and weston's window manager with it.
        wait_for(lambda: x11.wm_ready(self.env), START_TIMEOUT, message="weston's X window manager")
        self._maps_log = self.logs / "maps.jsonl"
        rec = self._spawn("maprec", [PYTHON, str(HERE / "maprec.py"), str(self._maps_log)],
                          stdout=subprocess.PIPE)
        if rec.stdout.readline().strip() != b"ready":
            raise RuntimeError("window map recorder did not start")

    def _start_mutter(self):
        w, h = self.screen.split("x")[:2]
        self.wayland_display = "wayland-olv-" + self.id
        log = self.logs / "mutter.err"
        # Mutter talks to the session bus, so the world's bus comes first.
        self._start_dbus()
        self._spawn("mutter", ["mutter", "--headless", "--wayland", "--virtual-monitor", "%sx%s" % (w, h),
                               "--wayland-display=" + self.wayland_display, "--sm-disable"])

        def x_display():
            text = log.read_text(errors="replace") if log.exists() else ""
            m = re.search(r"Using public X11 display (:\d+)", text)
            return m.group(1) if m else None
        self.display = wait_for(x_display, START_TIMEOUT, message="mutter's XWayland display")
        auth = wait_for(lambda: sorted(self.runtime_dir.glob(".mutter-Xwaylandauth.*")), START_TIMEOUT,
                        message="mutter's XWayland authority file")
        self.env.update({"DISPLAY": self.display, "XAUTHORITY": str(auth[0]),
                         "WAYLAND_DISPLAY": self.wayland_display, "XDG_SESSION_TYPE": "wayland"})
        wait_for(lambda: x11.wm_ready(self.env), START_TIMEOUT, message="mutter's X window manager")
        self._maps_log = self.logs / "maps.jsonl"
        rec = self._spawn("maprec", [PYTHON, str(HERE / "maprec.py"), str(self._maps_log)],
                          stdout=subprocess.PIPE)
        if rec.stdout.readline().strip() != b"ready":
            raise RuntimeError("window map recorder did not start")

    def screenshot(self, path):
        """The compositor's whole output as a PNG at path (weston only)."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        shots = self.root / "screenshots"
        shots.mkdir(exist_ok=True)
        before = set(shots.iterdir())
        r = subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, capture_output=True, text=True,
                           timeout=30)
        new = sorted(set(shots.iterdir()) - before)
        if r.returncode != 0 or not new:
            raise RuntimeError("weston-screenshooter failed: %s %s" % (r.stdout, r.stderr))
        shutil.move(str(new[-1]), path)
        return path

    def _start_dbus(self):
        sock = self.runtime_dir / "bus"
        conf = self.root / "dbus-session.conf"
        conf.write_text(DBUS_CONFIG.format(socket=sock, services=self.dbus_services))
        proc = self._spawn("dbus", ["dbus-daemon", "--config-file", str(conf), "--nofork",
                                    "--print-address=1"], stdout=subprocess.PIPE)
        addr = proc.stdout.readline().decode().strip()
        if not addr:
            raise RuntimeError("dbus-daemon did not start: " + (self.logs / "dbus.err").read_text(errors="replace"))
        self.bus_address = addr
        self.env["DBUS_SESSION_BUS_ADDRESS"] = addr

    def _start_devserver(self, port=0):
        proc = self._spawn("devserver", [PYTHON, str(DEVSERVER), "--port", str(port)], stdout=subprocess.PIPE)
        line = proc.stdout.readline().decode().strip()
        if not line.startswith("listening on http://127.0.0.1:"):
            raise RuntimeError("dev web app did not start: %r %s" % (line, (self.logs / "devserver.err").read_text()))
        self._devserver = proc
        self.port = int(line.rsplit(":", 1)[1])
        self.base_url = "http://localhost:%d" % self.port
        self.other_origin = "http://127.0.0.1:%d" % self.port
        self.env["OLVARY_URL"] = self.base_url

    def _start_notifyd(self):
        self.notify_log = self.logs / "notifications.jsonl"
        self.notify_log.touch()
        argv = [PYTHON, str(HERE / "notifyd.py"), str(self.notify_log),
                "--capabilities", self.notify_capabilities]
        if self.notify_delay:
            argv += ["--delay", str(self.notify_delay)]
        proc = self._spawn("notifyd", argv, stdout=subprocess.PIPE)
        if proc.stdout.readline().strip() != b"ready":
            raise RuntimeError("notification daemon did not start: " +
                               (self.logs / "notifyd.err").read_text(errors="replace"))

    def _install_browser(self):
        self.browser_log = self.logs / "browser.log"
        self.browser_log.touch()
        script = self.root / "test-browser"
        script.write_text(BROWSER_SCRIPT.format(log=shlex.quote(str(self.browser_log))))
        script.chmod(0o755)
        apps = self.data_home / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        types = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"]
        (apps / "test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test Browser\n"
            "Exec=\"%s\" %%u\nMimeType=%s;\nNoDisplay=true\n" % (script, ";".join(types)))
        if self.want_browser:
            (self.config_home / "mimeapps.list").write_text(
                "[Default Applications]\n" + "".join("%s=test-browser.desktop\n" % t for t in types))
        else:
            # No browser at all: the machine's own (a system mimeinfo.cache
            # names Chromium, say) are taken out of this world too.
            removed = system_handlers(self.env["XDG_DATA_DIRS"], types)
            if removed:
                (self.config_home / "mimeapps.list").write_text(
                    "[Removed Associations]\n" + "".join("%s=%s;\n" % (t, ";".join(ids))
                                                         for t, ids in sorted(removed.items())))

    # ---------------------------------------------------------------- teardown
    def close(self):
        for prog in self.programs:
            if prog.proc.poll() is None or os.path.exists("/proc/%d" % prog.pid):
                kill_group(prog.proc)
        for _name, proc in reversed(self._procs):
            kill_group(proc)
            for stream in (proc.stdout, proc.stderr):
                if stream is not None:
                    stream.close()
        # Anything that left its process group still carries the marker.
        for _ in range(50):
            left = [p for p in pids_with_env(MARKER, self.id) if not is_zombie(p)]
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
        self.leftovers = [p for p in pids_with_env(MARKER, self.id) if not is_zombie(p)]
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    # ------------------------------------------------------------ the program
    def start(self, args=(), env_overrides=None, cwd=None, binary=None):
        """Start the program under test in this world. env_overrides values of
        None remove the variable."""
        binary = binary or os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary")
        env = dict(self.env)
        for k, v in (env_overrides or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        n = len(self.programs)
        out = self.logs / ("olvary-%d.out" % n)
        err = self.logs / ("olvary-%d.err" % n)
        argv = [binary] + list(args)
        with open(out, "wb") as o, open(err, "wb") as e:
            proc = spawn(argv, env, cwd=cwd or str(self.home), stdout=o, stderr=e)
        prog = Program(proc, out, err, argv)
        self.programs.append(prog)
        return prog

    def spawn(self, name, argv, env_overrides=None, **kw):
        """Start a helper (a tray host, a competing key grabber...) that the
        world ends at teardown."""
        env = dict(self.env)
        env.update(env_overrides or {})
        return self._spawn(name, argv, env=env, **kw)

    def run(self, argv, timeout=30, check=False, **kw):
        """Run a short command inside the world's environment."""
        return subprocess.run(argv, env=self.env, timeout=timeout, check=check,
                              capture_output=True, text=True, **kw)

    # ---------------------------------------------------------- dev web app
    def stop_devserver(self):
        """Take the dev web app down; its port stays this world's."""
        kill_group(self._devserver)
        self._devserver.stdout.close()

    def restart_devserver(self):
        """Bring the dev web app back on the same port, with a fresh log."""
        self._start_devserver(self.port)

    def _http(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method)
        with urllib.request.urlopen(req, timeout=10) as r:
            raw = r.read()
        return json.loads(raw) if raw else None

    def url(self, path="/app"):
        return self.base_url + path

    def log(self):
        return self._http("GET", "/__log")

    def served(self):
        """Requests the dev web app served: dicts with method, path (with the
        query), host, time."""
        return self.log()["requests"]

    def events(self, kind=None):
        evs = self.log()["events"]
        return [e for e in evs if kind is None or e.get("kind") == kind]

    def reset_log(self):
        self._http("POST", "/__reset", {})

    def configure_app(self, **cfg):
        """Defaults for /app without a query: delay_ms, draft."""
        return self._http("POST", "/__config", cfg)

    def add_fixture(self, name, html):
        return self._http("POST", "/__fixture", {"name": name, "html": html})["path"]

    @staticmethod
    def _path_matches(want, got):
        return got == want if "?" in want else got.split("?", 1)[0] == want

    def served_paths(self):
        return [r["path"] for r in self.served()]

    def wait_served(self, path, timeout=START_TIMEOUT, host=None):
        """First request for path (whole path and query when path has a
        query, else any query) and, if given, that Host header."""
        def find():
            for r in self.served():
                if self._path_matches(path, r["path"]) and (host is None or r["host"] == host):
                    return r
            return None
        return wait_for(find, timeout, message="the dev web app to serve %s" % path)

    def wait_event(self, kind, pred=None, timeout=START_TIMEOUT, after=None):
        """First page event of kind that satisfies pred (and was received
        after the time `after`, if given)."""
        def find():
            for e in self.events(kind):
                if after is not None and e.get("received", 0) <= after:
                    continue
                if pred is None or pred(e):
                    return e
            return None
        return wait_for(find, timeout, message="a %r page event" % kind)

    def wait_load(self, path, timeout=START_TIMEOUT, after=None):
        """The load event of a page whose address has path (see wait_served)."""
        from urllib.parse import urlsplit

        def match(e):
            u = urlsplit(e.get("href", ""))
            got = u.path + ("?" + u.query if u.query else "")
            return self._path_matches(path, got)
        return self.wait_event("load", match, timeout, after)

    # ---------------------------------------------------------- notifications
    def notifications(self, method="Notify"):
        if not self.want_notifications:
            return []
        out = []
        for line in self.notify_log.read_text(encoding="utf-8").splitlines():
            if line.strip():
                entry = json.loads(line)
                if method is None or entry["method"] == method:
                    out.append(entry)
        return out

    def invoke_action(self, nid, key="default"):
        """The user clicks notification nid (key "default") or one of its
        action buttons: the test daemon emits ActionInvoked."""
        self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                  "--object-path", "/org/freedesktop/Notifications",
                  "--method", "org.olvary.TestNotifications.InvokeAction", str(int(nid)), key], check=True)

    def wait_notifications(self, count=1, timeout=START_TIMEOUT):
        return wait_for(lambda: (lambda n: n if len(n) >= count else None)(self.notifications()),
                        timeout, message="%d notification(s)" % count)

    # ----------------------------------------------------------------- browser
    def browser_opened(self):
        return [l for l in self.browser_log.read_text(encoding="utf-8").splitlines() if l]

    def wait_browser(self, count=1, timeout=START_TIMEOUT):
        return wait_for(lambda: (lambda b: b if len(b) >= count else None)(self.browser_opened()),
                        timeout, message="%d URL(s) opened in the browser" % count)

    # ----------------------------------------------------------------- windows
    def windows(self, name="olvary", visible_only=False):
        return x11.search(self.env, name, visible_only)

    def wait_window(self, name="olvary", timeout=START_TIMEOUT, viewable=None):
        """The one window named name; with viewable=True/False also waits for
        that map state."""
        def find():
            ws = self.windows(name)
            if not ws:
                return None
            if viewable is None:
                return ws[0]
            for w in ws:
                if self.is_viewable(w) == viewable:
                    return w
            return None
        return wait_for(find, timeout, message="a window named %r (viewable=%s)" % (name, viewable))

    def is_viewable(self, wid):
        return x11.map_state(self.env, wid) == "IsViewable"

    def map_state(self, wid):
        return x11.map_state(self.env, wid)

    def geometry(self, wid):
        return x11.geometry(self.env, wid)

    def active_window(self):
        return x11.active_window(self.env)

    def focused_window(self):
        return x11.focused_window(self.env)

    def close_window(self, wid):
        """Close request through the window manager (WM_DELETE_WINDOW)."""
        x11.close_window(self.env, wid)

    def minimize(self, wid):
        x11.minimize(self.env, wid)

    def activate(self, wid):
        x11.activate(self.env, wid)

    def key(self, *keys, window=None):
        x11.key(self.env, keys, window)

    def keydown(self, keys):
        x11.xdotool(self.env, "keydown", keys)

    def keyup(self, keys):
        x11.xdotool(self.env, "keyup", keys)

    def click(self, x, y, button=1):
        # Not `mousemove --sync`: on a loaded machine it has hung past its
        # caller's timeout; the pointer's place is asked instead.
        x11.xdotool(self.env, "mousemove", str(int(x)), str(int(y)))
        wait_for(lambda: self.pointer_at(x, y), START_TIMEOUT, message="the pointer at %d,%d" % (x, y))
        x11.xdotool(self.env, "click", str(button))

    def pointer_at(self, x, y):
        """True when the pointer is at (x, y)."""
        out = x11.xdotool(self.env, "getmouselocation", "--shell")
        where = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return (int(where.get("X", -1)), int(where.get("Y", -1))) == (int(x), int(y))

    def wait_popup(self, after, timeout=10):
        """The first menu or other override-redirect window mapped after the
        time `after`, once it is viewable."""
        def find():
            popups = {e["wid"] for e in self.map_events() if e["event"] == "create" and e.get("override_redirect")}
            for e in self.map_events():
                if e["event"] == "map" and e["time"] > after and e["wid"] in popups and self.is_viewable(e["wid"]):
                    return e["wid"]
            return None
        return wait_for(find, timeout, message="a menu to open")

    def window_property(self, wid, prop):
        return x11.xprop(self.env, wid, prop)

    def map_events(self):
        """Every map, unmap, name change, creation and destruction of a top-level
        window since the world started."""
        out = []
        if self._maps_log.exists():
            for line in self._maps_log.read_text(encoding="utf-8").splitlines():
                if line.strip():
                    out.append(json.loads(line))
        return out

    def ever_mapped(self, name="olvary", popups=False):
        """Windows that were at some moment mapped while called name. Menus
        and other override-redirect windows only count with popups=True."""
        wids = []
        mapped = {}
        names = {}
        skip = set()
        for e in self.map_events():
            w = e["wid"]
            if e["event"] == "create" and e.get("override_redirect") and not popups:
                skip.add(w)
            if w in skip:
                continue
            if "name" in e and e["event"] in ("create", "map", "name"):
                names[w] = e["name"]
            if e["event"] == "map":
                mapped[w] = True
            elif e["event"] in ("unmap", "destroy"):
                mapped[w] = False
            if mapped.get(w) and names.get(w) == name and w not in wids:
                wids.append(w)
        return wids
