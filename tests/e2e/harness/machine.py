"""Locks over what several test processes (pytest-xdist workers, or two test
runs) share on one machine.

`machine_shared()` is held by every world: it reads the system's application
folders. `machine_exclusive()` is held by a test that changes them (the
package installed with apt-get), so that no world runs meanwhile. Both are
file locks (flock) and so end with their process. A process that holds the
exclusive lock may also take the shared one."""

import contextlib
import fcntl
import os
import tempfile

LOCK_DIR = os.environ.get("OLVARY_E2E_LOCK_DIR") or tempfile.gettempdir()


class _MachineLock:
    def __init__(self, path):
        self.path = path
        self.fd = None
        self.shared = 0
        self.exclusive = 0

    def _apply(self):
        if self.fd is None:
            self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        op = fcntl.LOCK_EX if self.exclusive else fcntl.LOCK_SH if self.shared else fcntl.LOCK_UN
        fcntl.flock(self.fd, op)

    @contextlib.contextmanager
    def hold(self, exclusive):
        was_exclusive = self.exclusive
        if exclusive:
            self.exclusive += 1
        else:
            self.shared += 1
        try:
            # Taking the shared lock under one's own exclusive one changes nothing.
            if not (was_exclusive and not exclusive):
                self._apply()
            yield
        finally:
            if exclusive:
                self.exclusive -= 1
            else:
                self.shared -= 1
            self._apply()


_machine = _MachineLock(os.path.join(LOCK_DIR, "olvary-e2e-machine.lock"))


def machine_shared():
    return _machine.hold(exclusive=False)


def machine_exclusive():
    return _machine.hold(exclusive=True)


@contextlib.contextmanager
def named_lock(name):
    """An exclusive lock of its own for one thing on the machine outside every
    world (a fixed path in /tmp, say)."""
    fd = os.open(os.path.join(LOCK_DIR, "olvary-e2e-%s.lock" % name), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)
