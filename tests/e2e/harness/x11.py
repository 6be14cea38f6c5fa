"""Window queries and input through the X tools (xdotool, xwininfo, xprop,
wmctrl), each run against the world's display."""

import re
import subprocess


def _run(env, argv, check=True, timeout=20):
    r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), r.returncode, r.stderr.strip()))
    return r


def xdotool(env, *args):
    return _run(env, ["xdotool"] + list(args)).stdout


def wm_ready(env):
    """True once the window manager has announced itself on the root window."""
    r = _run(env, ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
    return r.returncode == 0 and "window id #" in r.stdout


def search(env, name, visible_only=False, with_leaders=False):
    """Window ids whose name is exactly name (mapped or not).

    GDK names its never-mapped client leader window after the program too,
    its menus are override-redirect windows of the same name, and an XEmbed
    tray icon is a plug window named after its title: all are left out
    unless with_leaders."""
    argv = ["xdotool", "search"]
    if visible_only:
        argv.append("--onlyvisible")
    argv += ["--name", "^%s$" % re.escape(name)]
    r = _run(env, argv, check=False)  # exit 1 when nothing matches
    wids = [int(x) for x in r.stdout.split()]
    if with_leaders:
        return wids
    return [w for w in wids
            if not is_own_leader(env, w) and not is_override_redirect(env, w) and not is_xembed_plug(env, w)]


def is_xembed_plug(env, wid):
    return xprop(env, wid, "_XEMBED_INFO") is not None


def is_override_redirect(env, wid):
    info = xwininfo(env, wid)
    return bool(info) and info.get("Override Redirect State") == "yes"


def is_own_leader(env, wid):
    """True for a window whose WM_CLIENT_LEADER is itself (a group leader)."""
    v = xprop(env, wid, "WM_CLIENT_LEADER")
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", v or "")
    return bool(m) and int(m.group(1), 16) == wid


def xwininfo(env, wid):
    r = _run(env, ["xwininfo", "-id", str(wid)], check=False)
    if r.returncode != 0:
        return None
    info = {}
    for line in r.stdout.splitlines():
        if ":" in line:
            k, _, v = line.strip().partition(":")
            info[k.strip()] = v.strip()
    return info


def map_state(env, wid):
    """IsViewable, IsUnMapped, IsUnviewable, or None when the window is gone."""
    info = xwininfo(env, wid)
    return info.get("Map State") if info else None


def geometry(env, wid):
    """(x, y, width, height) of the window's inside, x and y on the screen."""
    info = xwininfo(env, wid)
    if not info:
        return None
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
            int(info["Width"]), int(info["Height"]))


def active_window(env):
    """The window the window manager calls active (_NET_ACTIVE_WINDOW)."""
    r = _run(env, ["xdotool", "getactivewindow"], check=False)
    return int(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip() else None


def focused_window(env):
    """The window that has the X input focus."""
    r = _run(env, ["xdotool", "getwindowfocus", "-f"], check=False)
    return int(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip() else None


def xprop(env, wid, prop):
    r = _run(env, ["xprop", "-id", str(wid), prop], check=False)
    out = r.stdout.strip()
    if r.returncode != 0 or out.endswith("not found.") or "no such atom" in out:
        return None
    if "=" in out:
        return out.split("=", 1)[1].strip()
    if ":" in out:  # WM_CLIENT_LEADER(WINDOW): window id # 0x...
        return out.split(":", 1)[1].strip()
    return out


def wm_state(env, wid):
    """_NET_WM_STATE atoms of the window, e.g. {"_NET_WM_STATE_HIDDEN"}."""
    v = xprop(env, wid, "_NET_WM_STATE")
    return {a.strip() for a in v.split(",")} if v else set()


def close_window(env, wid):
    # wmctrl sends _NET_CLOSE_WINDOW; the window manager answers it with the
    # WM_DELETE_WINDOW protocol message to the client, as its close button does.
    _run(env, ["wmctrl", "-i", "-c", "0x%x" % wid])


def minimize(env, wid):
    # WM_CHANGE_STATE to IconicState, handled by the window manager.
    xdotool(env, "windowminimize", str(wid))


def activate(env, wid):
    _run(env, ["wmctrl", "-i", "-a", "0x%x" % wid])


def key(env, keys, window=None):
    """Key presses through XTEST, as from the keyboard (global grabs see them).
    With window, sent to that window with XSendEvent instead (grabs don't)."""
    argv = ["key"] if window is None else ["key", "--window", str(window)]
    xdotool(env, *(argv + list(keys)))
