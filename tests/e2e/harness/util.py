"""Small helpers shared by the harness: polling and process groups."""

import os
import shlex
import signal
import subprocess
import time


class WaitTimeout(AssertionError):
    pass


def wait_for(predicate, timeout=10.0, interval=0.05, message=None):
    """Poll predicate() until it returns something truthy and return that.

    Raises WaitTimeout (an AssertionError) after timeout seconds, naming the
    last value seen so that a failing test says what it waited for."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() >= deadline:
            what = message or getattr(predicate, "__name__", "condition")
            raise WaitTimeout("timed out after %.1fs waiting for %s (last: %r)" % (timeout, what, last))
        time.sleep(interval)


def spawn(argv, env, cwd=None, stdout=None, stderr=None, stdin=subprocess.DEVNULL, pass_fds=()):
    """Start argv as the leader of a new session (and so of its own process
    group), so that it and everything it starts can be ended together."""
    return subprocess.Popen(
        argv, env=env, cwd=cwd, stdout=stdout, stderr=stderr, stdin=stdin,
        start_new_session=True, pass_fds=pass_fds, close_fds=True,
    )


def kill_group(proc, grace=3.0):
    """SIGTERM the process group of proc, then SIGKILL what is left."""
    if proc is None:
        return
    pgid = proc.pid
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            continue
        # The leader is gone; members of its group may still run.
        if not group_alive(pgid):
            return
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return
    proc.poll()


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def pids_with_env(key, value):
    """Processes whose environment holds key=value (left-overs of a world)."""
    needle = ("%s=%s" % (key, value)).encode()
    found = []
    me = os.getpid()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == me:
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                entries = f.read().split(b"\0")
        except OSError:
            continue
        if needle in entries:
            found.append(int(name))
    return found


def is_zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def descendants(pid):
    """Every process below pid, children before grandchildren."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def web_content_processes(pid):
    """The WebKit web content processes below pid (inside a sandbox too)."""
    found = []
    for child in descendants(pid):
        try:
            with open("/proc/%d/comm" % child) as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    found.append(child)
        except OSError:
            pass
    return found


RECORDING_HANDLER = """#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a" >> {log}; done
"""


def install_recording_handler(world, name, mime_type):
    """Makes a test program the world's default handler of mime_type; it
    writes each argument it is started with as a line of the returned log."""
    log = world.logs / (name + ".log")
    log.touch()
    script = world.root / name
    script.write_text(RECORDING_HANDLER.format(log=shlex.quote(str(log))))
    script.chmod(0o755)
    (world.data_home / "applications" / (name + ".desktop")).write_text(
        "[Desktop Entry]\nType=Application\nName=%s\nExec=\"%s\" %%u\n"
        "MimeType=%s;\nNoDisplay=true\n" % (name, script, mime_type))
    mimeapps = world.config_home / "mimeapps.list"
    text = mimeapps.read_text() if mimeapps.exists() else "[Default Applications]\n"
    mimeapps.write_text(text + "%s=%s.desktop\n" % (mime_type, name))
    return log
