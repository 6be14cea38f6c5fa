"""Small helpers shared by the harness: polling and process groups."""

import os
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
