"""A second local account, for tests that check what another user on the
same machine can reach. Made with useradd the first time; acting as it needs
root (the CI runs the tests as root)."""

import os
import pwd
import subprocess

import pytest

NAME = "olvary-e2e-other"


def other_user():
    """The account's passwd entry; skips the test when not root."""
    if os.geteuid() != 0:
        pytest.skip("acting as a second local user needs root")
    try:
        return pwd.getpwnam(NAME)
    except KeyError:
        pass
    made = subprocess.run(["/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                           "--shell", "/usr/sbin/nologin", NAME], capture_output=True, text=True)
    try:
        return pwd.getpwnam(NAME)
    except KeyError:
        raise AssertionError("useradd %s failed: %s" % (NAME, made.stderr))


def run_as_other(argv, timeout=30):
    """Runs argv as the second user, with a plain environment."""
    user = other_user()
    return subprocess.run(["/usr/sbin/runuser", "-u", user.pw_name, "--"] + list(argv), capture_output=True, text=True,
                          timeout=timeout, cwd="/", env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})


# Prints, one a line, the paths among its arguments it could open and read.
READABLE = """
import sys
for path in sys.argv[1:]:
    try:
        with open(path, 'rb') as f:
            f.read(1)
    except OSError:
        continue
    print(path)
"""


def readable_by_other(paths):
    """The paths the second user can read, in order."""
    out = run_as_other(["/usr/bin/python3", "-c", READABLE] + [str(p) for p in paths])
    assert out.returncode == 0, out.stderr
    return out.stdout.splitlines()
