"""A later launch decides the hand-over before it loads GTK or WebKitGTK: the
executable links neither, and only the copy that holds the instance loads
the window module. Here the test itself plays the running copy (it holds the
lock and listens on the socket) so that it can look at the later launch
while that waits for its answer."""

import fcntl
import shutil
import socket
import struct
import subprocess
import time

import pytest

from conftest import program_binary

pytestmark = pytest.mark.program

TAG_NUL = 1543
TAG_TOKEN = 0x4F4C5654
# What a later launch must not map: the toolkit, the engine, the module that
# brings them.
TOOLKIT = ("libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "olvary-gtk")


def read_frames(conn, count):
    frames = []
    buf = b""
    while len(frames) < count:
        while len(buf) < 8:
            buf += conn.recv(65536)
        tag, length = struct.unpack("<II", buf[:8])
        while len(buf) < 8 + length:
            buf += conn.recv(65536)
        frames.append((tag, buf[8:8 + length]))
        buf = buf[8 + length:]
    return frames


def toolkit_in(text):
    return sorted({name for name in TOOLKIT if name in text})


def test_the_executable_links_no_toolkit():
    out = subprocess.run(["ldd", program_binary()], capture_output=True, text=True, check=True).stdout
    assert toolkit_in(out) == [], out


def test_later_launch_maps_no_toolkit_while_it_hands_over(world, tmp_path):
    directory = world.runtime_dir / "com.olvary.desktop"
    directory.mkdir(mode=0o700)
    lock = open(directory / "instance.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(str(directory / "instance.sock"))
    server.listen(1)
    server.settimeout(10)
    try:
        token = "olvary-test_TIME%d" % int(time.time())
        args = ["olvary://item/x", "with space", ""]
        later = world.start(args, cwd=str(tmp_path), env_overrides={"DESKTOP_STARTUP_ID": token})
        conn, _ = server.accept()
        conn.settimeout(10)
        frames = read_frames(conn, 2)

        # It waits for our answer now: everything it will ever load is loaded.
        with open("/proc/%d/maps" % later.pid) as f:
            maps = f.read()
        assert toolkit_in(maps) == [], maps
        assert later.running()

        assert frames[0] == (TAG_TOKEN, token.encode())
        tag, payload = frames[1]
        assert tag == TAG_NUL
        assert payload.split(b"\0") == [str(tmp_path).encode(), later.argv[0].encode()] + [a.encode() for a in args]

        conn.sendall(b"\x01")
        assert later.wait(10) == 0
        assert later.stderr_text() == ""
        conn.close()
    finally:
        server.close()
        lock.close()


def test_without_its_window_module_the_program_says_so(world, tmp_path):
    lone = tmp_path / "olvary"
    shutil.copy2(program_binary(), lone)
    prog = world.start([], binary=str(lone))
    assert prog.wait(20) == 101
    err = prog.stderr_text()
    assert err.startswith("couldn't start olvary: the window module is missing"), err
    assert str(tmp_path / "olvary-gtk.so") in err
    assert err.count("\n") == 1
    # It held the instance while it tried; the next start is not locked out.
    full = world.start(["--hidden"])
    world.wait_load("/app")
    assert full.running()
