"""One copy per user: a later launch hands its command line to the running
copy over the per-user socket and ends with status 0; the running copy shows
its window. Also what a crashed copy leaves behind and what a hostile or stuck
peer on the socket can do."""

import os
import socket
import struct
import subprocess
import sys
import time

import pytest

from harness import wait_for

pytestmark = pytest.mark.program

# A later launch must be gone within a second; a little slack for the
# process start itself on a busy two-core machine.
HANDOVER_LIMIT = 1.0
SETTLE = 1.5
TAG_NUL = 1543
TAG_BAR = 1542
TAG_TOKEN = 0x4F4C5654
MAX_MESSAGE = 1 << 20


@pytest.fixture(autouse=True)
def page_without_router(world):
    """These tests follow a handed-over link to its page load: the web app's
    router would show /app?item=... in place (test_deep_link_hook.py)."""
    world.configure_app(router=False)


def instance_dir(world):
    return world.runtime_dir / "com.olvary.desktop"


def socket_path(world):
    return str(instance_dir(world) / "instance.sock")


def frame(tag, payload):
    return struct.pack("<II", tag, len(payload)) + payload


def start_running_copy(world, args=()):
    """Starts the first copy and waits for its page; returns the program and
    its hidden main window's id once known (None for a hidden start: the
    toolkit has more than one unmapped window named olvary)."""
    prog = world.start(list(args))
    world.wait_load("/app")
    wid = None if "--hidden" in args else world.wait_window(viewable=True)
    return prog, wid


def hide(world, wid):
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to be hidden")


def start_hidden_copy(world, args=()):
    """A running copy whose main window is hidden (closed, or never shown)."""
    prog, wid = start_running_copy(world, args)
    if wid is not None:
        hide(world, wid)
    return prog, wid


def shown_window(world, timeout=10):
    return world.wait_window(viewable=True, timeout=timeout)


def nothing_shown(world):
    return world.windows(visible_only=True) == []


def later_launch(world, args=(), env_overrides=None):
    """Starts a later copy and returns its exit status and how long it ran."""
    started = time.monotonic()
    prog = world.start(list(args), env_overrides=env_overrides)
    status = prog.wait(15)
    return prog, status, time.monotonic() - started


def talk(world, data, read_timeout=8.0, close_write=False):
    """Sends raw bytes to the running copy's socket and returns what it
    answered before closing (b"" when it dropped us)."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(read_timeout)
    try:
        s.connect(socket_path(world))
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            return b""
        if close_write:
            s.shutdown(socket.SHUT_WR)
        out = b""
        while True:
            try:
                chunk = s.recv(16)
            except ConnectionResetError:
                return out
            if not chunk:
                return out
            out += chunk
    finally:
        s.close()


@pytest.mark.parametrize("first_args,second_args", [
    pytest.param([], [], id="closed-window"),
    pytest.param(["--hidden"], [], id="hidden-start"),
    pytest.param([], ["--hidden"], id="later-hidden"),
    pytest.param(["--hidden"], ["--hidden"], id="both-hidden"),
])
def test_later_launch_hands_over_and_the_window_comes_forward(world, first_args, second_args):
    running, wid = start_hidden_copy(world, first_args)
    time.sleep(0.5)
    assert nothing_shown(world)
    windows_before = set(world.windows())

    later, status, took = later_launch(world, second_args)
    assert status == 0, later.stderr_text()
    assert took < HANDOVER_LIMIT, "later launch took %.2fs" % took
    assert later.stderr_text() == ""

    shown = shown_window(world)
    if wid is not None:
        assert shown == wid
    assert running.running()
    # Only the running copy's windows; the later launch made none.
    assert set(world.windows()) == windows_before


def test_later_launch_writes_nothing_and_opens_no_display(world):
    running, _ = start_hidden_copy(world, ["--hidden"])
    entry = world.data_home / "applications" / "com.olvary.desktop.desktop"
    wait_for(entry.exists, 10, message="the scheme registration of the running copy")
    entry.unlink()
    mimeapps = world.config_home / "mimeapps.list"
    mimeapps_before = mimeapps.read_text()
    # Without a display the later launch still hands over: it never connects
    # to the X server.
    later, status, _ = later_launch(world, [], env_overrides={"DISPLAY": None})
    assert status == 0, later.stderr_text()
    assert later.stderr_text() == ""
    shown_window(world)
    time.sleep(0.5)
    assert not entry.exists()
    assert mimeapps.read_text() == mimeapps_before
    assert running.running()


def test_later_launch_with_a_deep_link_opens_it_in_the_running_copy(world):
    running, _ = start_hidden_copy(world, ["--hidden"])
    later, status, took = later_launch(world, ["olvary://item/abc"])
    assert status == 0, later.stderr_text()
    assert took < HANDOVER_LIMIT
    req = world.wait_served("/app?item=abc", timeout=10)
    assert req["host"] == "localhost:%d" % world.port
    world.wait_load("/app?item=abc")
    shown_window(world)
    assert running.running()


def test_copy_killed_with_sigkill_does_not_stop_the_next_start(world):
    first, _ = start_running_copy(world)
    first.proc.kill()
    first.proc.wait(10)
    # The socket file is left behind, and so is the lock file.
    assert os.path.exists(socket_path(world))
    assert (instance_dir(world) / "instance.lock").exists()
    wait_for(lambda: world.windows() == [], 10, message="the killed copy's window to go")
    world.reset_log()

    second, wid2 = start_hidden_copy(world)
    assert second.running()
    # It really is the running copy now: the next launch hands over to it.
    third, status, _ = later_launch(world, ["olvary://settings/"])
    assert status == 0, third.stderr_text()
    world.wait_served("/settings", timeout=10)
    assert shown_window(world) == wid2
    assert second.running()


def test_instance_directory_is_private(world):
    start_running_copy(world)
    st = os.stat(instance_dir(world))
    assert st.st_mode & 0o777 == 0o700
    assert st.st_uid == os.getuid()


def test_hostile_and_stuck_peers_do_not_harm_the_running_copy(world):
    running, wid = start_hidden_copy(world)

    # A peer that connects and sends half a message, then nothing.
    stuck = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stuck.connect(socket_path(world))
    stuck.sendall(struct.pack("<I", TAG_NUL))

    # Garbage, a length far beyond the cap, and a message that grows past
    # the cap: each is dropped without an answer.
    assert talk(world, b"hello, this is not a frame at all", close_write=True) == b""
    assert talk(world, struct.pack("<II", TAG_NUL, 0xFFFFFFFF) + b"x" * 100) == b""
    assert talk(world, frame(TAG_NUL, b"/\0" + b"a" * (MAX_MESSAGE + 10))) == b""
    assert talk(world, frame(TAG_TOKEN, b"t" * 100000) + frame(TAG_NUL, b"/\0p")) == b""
    # An unknown tag is answered and does nothing.
    assert talk(world, frame(7, b"/\0/usr/bin/olvary\0olvary://item/nope")) == b"\x01"
    # A truncated frame followed by closing is dropped.
    assert talk(world, struct.pack("<II", TAG_NUL, 50) + b"short", close_write=True) == b""
    time.sleep(0.5)
    assert not world.is_viewable(wid)
    assert not any("item=nope" in r["path"] for r in world.served())
    assert running.running()

    # While the stuck peer still hangs on, a real launch is handled at once.
    later, status, took = later_launch(world, ["olvary://item/after-garbage"])
    assert status == 0 and took < HANDOVER_LIMIT
    world.wait_served("/app?item=after-garbage", timeout=10)
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")

    # The stuck peer is cut off after a few seconds.
    stuck.settimeout(15)
    started = time.monotonic()
    assert stuck.recv(16) == b""
    assert time.monotonic() - started < 10
    stuck.close()
    assert running.running()


def test_bar_separated_form_and_invalid_utf8_are_understood(world):
    running, wid = start_hidden_copy(world)
    # The older form: bar-separated, ending at the first NUL.
    assert talk(world, frame(TAG_BAR, b"/tmp|/usr/bin/olvary|olvary://item/bar\0|ignored")) == b"\x01"
    world.wait_served("/app?item=bar", timeout=10)
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    # Invalid UTF-8 in an argument becomes U+FFFD, which the address keeps
    # (percent-encoded, then encoded again as the item value).
    assert talk(world, frame(TAG_NUL, b"/tmp\0/usr/bin/olvary\0olvary://item/a\xffb")) == b"\x01"
    world.wait_served("/app?item=a%25EF%25BF%25BDb", timeout=10)
    assert running.running()


@pytest.mark.skipif(os.getuid() != 0, reason="needs root to act as another user")
def test_peer_of_another_user_is_refused(world):
    running, wid = start_hidden_copy(world)
    # Open the way for another user on purpose: only the peer check is left.
    for d in (world.root, world.runtime_dir):
        os.chmod(d, 0o711)
    os.chmod(instance_dir(world), 0o777)
    os.chmod(socket_path(world), 0o777)
    script = (
        "import socket,struct,sys\n"
        "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM); s.settimeout(8)\n"
        "s.connect(sys.argv[1])\n"
        "p=b'/tmp\\0/usr/bin/olvary\\0olvary://item/intruder'\n"
        "try:\n"
        "    s.sendall(struct.pack('<II',1543,len(p))+p)\n"
        "    sys.stdout.write(repr(s.recv(16)))\n"
        "except OSError as e:\n"
        "    sys.stdout.write('error '+type(e).__name__)\n")
    out = subprocess.run([sys.executable, "-c", script, socket_path(world)], user=65534, group=65534,
                         capture_output=True, text=True, timeout=20)
    assert out.returncode == 0, out.stderr
    # Cut off without an answer (how soon decides which of these it sees).
    assert out.stdout in ("b''", "error ConnectionResetError", "error BrokenPipeError"), out.stdout
    time.sleep(SETTLE)
    assert not any("intruder" in r["path"] for r in world.served())
    assert not world.is_viewable(wid)
    assert running.running()


# DESKTOP_STARTUP_ID from an X11 launcher; XDG_ACTIVATION_TOKEN from a Wayland
# one, whose tokens carry no time.
@pytest.mark.parametrize("variable, token", [
    ("DESKTOP_STARTUP_ID", "olvary-test_TIME%d" % int(time.time())),
    ("XDG_ACTIVATION_TOKEN", "f3b1c2d4-olvary-wayland-token"),
])
def test_activation_token_of_the_later_launch_reaches_the_window(world, variable, token):
    running, _ = start_hidden_copy(world, ["--hidden"])
    later, status, _ = later_launch(world, [], env_overrides={variable: token})
    assert status == 0, later.stderr_text()
    wid = shown_window(world)
    prop = world.window_property(wid, "_NET_STARTUP_ID")
    assert token in (prop or ""), prop
    assert running.running()


def tmp_place():
    """Where the instance directory went without XDG_RUNTIME_DIR before: a
    place any local user can plant first."""
    return "/tmp/com.olvary.desktop-%d" % os.getuid()


@pytest.fixture
def planted_tmp_place():
    """Takes whatever is at the old /tmp place away before and after the test."""
    import shutil

    def clear():
        p = tmp_place()
        if os.path.islink(p) or os.path.isfile(p):
            os.unlink(p)
        else:
            shutil.rmtree(p, ignore_errors=True)
    clear()
    yield tmp_place()
    clear()


@pytest.mark.parametrize("state_home", [True, False], ids=["XDG_STATE_HOME", "HOME/.local/state"])
def test_without_a_runtime_dir_the_guard_lives_in_the_users_state_dir(world, planted_tmp_place, state_home):
    no_runtime = {"XDG_RUNTIME_DIR": None}
    if not state_home:
        no_runtime["XDG_STATE_HOME"] = None
    place = (world.state_home if state_home else world.home / ".local/state") / "com.olvary.desktop"
    running = world.start(["--hidden"], env_overrides=no_runtime)
    world.wait_load("/app")
    st = os.stat(place)
    assert st.st_mode & 0o777 == 0o700 and st.st_uid == os.getuid()
    assert os.path.exists(place / "instance.sock")
    assert not os.path.lexists(planted_tmp_place)
    # The web process's sandbox is given the cache folder: nothing of the
    # guard's is there.
    for cache in (world.cache_home, world.home / ".cache"):
        for name in ("instance.sock", "instance.lock"):
            assert not os.path.lexists(cache / "com.olvary.desktop" / name)
    later, status, took = later_launch(world, ["olvary://item/tmp"], env_overrides=no_runtime)
    assert status == 0 and took < HANDOVER_LIMIT, later.stderr_text()
    world.wait_served("/app?item=tmp", timeout=10)
    shown_window(world)
    assert running.running()


def plant(path, kind):
    """Another user's thing at path: a directory open to all, a symlink to a
    directory of theirs, or a file."""
    if kind == "directory":
        os.mkdir(path)
        os.chmod(path, 0o777)
        os.chown(path, 65534, 65534)
    elif kind == "symlink":
        target = path + "-target"
        os.mkdir(target)
        os.chown(target, 65534, 65534)
        os.symlink(target, path)
        os.lchown(path, 65534, 65534)
    else:
        with open(path, "w") as f:
            f.write("planted")
        os.chown(path, 65534, 65534)


@pytest.mark.skipif(os.getuid() != 0, reason="needs root to plant another user's files")
@pytest.mark.parametrize("kind", ["directory", "symlink", "file"])
def test_a_planted_tmp_place_has_no_effect_on_the_one_copy_rule(world, planted_tmp_place, kind):
    plant(planted_tmp_place, kind)
    try:
        no_runtime = {"XDG_RUNTIME_DIR": None}
        running = world.start([], env_overrides=no_runtime)
        world.wait_load("/app")
        wid = shown_window(world)
        hide(world, wid)
        # A later launch still finds the running copy and hands over.
        later, status, took = later_launch(world, ["olvary://item/planted"], env_overrides=no_runtime)
        assert status == 0 and took < HANDOVER_LIMIT, later.stderr_text()
        world.wait_served("/app?item=planted", timeout=10)
        shown_window(world)
        assert running.running()
        assert len([p for p in world.programs if p.running()]) == 1
        # What was planted is untouched and holds nothing of ours.
        st = os.lstat(planted_tmp_place)
        assert st.st_uid == 65534
        if kind == "directory":
            assert os.listdir(planted_tmp_place) == [] and st.st_mode & 0o777 == 0o777
        if kind == "symlink":
            assert os.listdir(planted_tmp_place + "-target") == []
    finally:
        import shutil
        shutil.rmtree(planted_tmp_place + "-target", ignore_errors=True)


def test_a_wayland_launchers_token_reaches_the_first_window(world):
    # GTK's X11 backend reads only DESKTOP_STARTUP_ID; the program hands it
    # the Wayland launcher's token.
    token = "5e0c7a9b-olvary-first-launch"
    prog = world.start([], env_overrides={"XDG_ACTIVATION_TOKEN": token, "DESKTOP_STARTUP_ID": None})
    wid = shown_window(world, timeout=30)
    leader = world.window_property(wid, "WM_CLIENT_LEADER")
    ids = [world.window_property(wid, "_NET_STARTUP_ID") or ""]
    if leader and "#" in leader:
        ids.append(world.window_property(int(leader.split("#")[1].strip(), 16), "_NET_STARTUP_ID") or "")
    assert any(token in i for i in ids), ids
    assert prog.running()
