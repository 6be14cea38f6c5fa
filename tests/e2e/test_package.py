"""Installing olvary like any desktop application: what `cmake --install`
puts into a prefix, the checks of the Debian package (desktop-file-validate,
appstreamcli, lintian), and the package installed for real with apt-get and
used from the private desktop: menu entry, its "New item" action, xdg-open in
both of its modes, start at login, and removal.

The package is the newest build/olvary_*.deb (or OLVARY_DEB); the test
command (scripts/test.sh) builds it. The install test needs root, skips when
olvary is already installed system-wide, and removes what it installed, also
when it fails. With OLVARY_E2E_APT_LOCK set, every apt-get call holds that
lock file (flock) so that it never runs beside another apt-get of the
machine's own."""

import configparser
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

from harness import wait_for
from harness.machine import machine_exclusive
from harness.program import SETTLE, png_size
from harness.tray_host import TrayHost
from harness.util import is_zombie, pids_with_env
from harness.world import MARKER, PYTHON, REPO

pytestmark = pytest.mark.program

PACKAGE = "olvary"
APP_ID = "com.olvary.desktop"
ENTRY = APP_ID + ".desktop"
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
INSTALLED = "/usr/bin/olvary"


def build_dir():
    binary = os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary")
    return Path(binary).resolve().parent


def package_file():
    if os.environ.get("OLVARY_DEB"):
        return Path(os.environ["OLVARY_DEB"])
    debs = sorted(glob.glob(str(build_dir() / "olvary_*_amd64.deb")), key=os.path.getmtime)
    return Path(debs[-1]) if debs else None


def need_tool(name):
    if not shutil.which(name):
        pytest.fail("%s is missing: scripts/deps.sh --test installs it" % name)


def desktop_entry(text):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read_string(text)
    return parser


def validate_desktop_file(path):
    out = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
    # Hints are advice; errors and warnings are not.
    problems = [l for l in (out.stdout + out.stderr).splitlines() if "hint:" not in l]
    assert out.returncode == 0 and not problems, out.stdout + out.stderr


def check_menu_entry(d):
    """The installed menu entry: what a menu, a launcher and the desktop's
    URL handling read from it."""
    main = d["Desktop Entry"]
    assert main["Type"] == "Application"
    assert main["Name"] == "olvary"
    assert main["Comment"]
    assert main["Exec"] == "olvary %u"
    assert main["Icon"] == APP_ID
    assert main["StartupWMClass"] == APP_ID
    assert main["StartupNotify"] == "true"
    assert main["Categories"].endswith(";") and "Office" in main["Categories"].split(";")
    assert "todo" in main["Keywords"].split(";")
    assert main["MimeType"] == "x-scheme-handler/olvary;"
    assert "NoDisplay" not in main
    assert main["Actions"] == "new-item;"
    action = d["Desktop Action new-item"]
    assert action["Name"] == "New item"
    assert action["Exec"] == "olvary --quick-add"


# ---------------------------------------------------------------- cmake --install

@pytest.fixture(scope="module")
def prefix():
    if not (build_dir() / "CMakeCache.txt").exists():
        pytest.skip("no CMake build directory beside the program at %s" % build_dir())
    root = Path(tempfile.mkdtemp(prefix="olvary-prefix-"))
    try:
        out = subprocess.run(["cmake", "--install", str(build_dir()), "--prefix", str(root)],
                             capture_output=True, text=True, timeout=300)
        assert out.returncode == 0, out.stdout + out.stderr
        yield root
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_cmake_install_puts_program_entry_icons_metainfo_and_manual_into_the_prefix(prefix):
    files = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir())
    expected = sorted(
        ["bin/olvary",
         # The window part, which bin/olvary loads once it holds the instance.
         "lib/x86_64-linux-gnu/olvary/olvary-gtk.so",
         "share/applications/" + ENTRY,
         "share/metainfo/%s.metainfo.xml" % APP_ID,
         "share/man/man1/olvary.1.gz",
         "share/doc/olvary/copyright",
         "share/doc/olvary/changelog.gz",
         "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
         "share/icons/hicolor/symbolic/apps/%s-symbolic.svg" % APP_ID,
         # The program's own texts in German and French.
         "share/locale/de/LC_MESSAGES/olvary.mo",
         "share/locale/fr/LC_MESSAGES/olvary.mo"]
        + ["share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID) for s in THEME_SIZES])
    assert files == expected
    assert os.access(prefix / "bin/olvary", os.X_OK)
    # The installed program finds its catalogues relative to itself.
    for language, first in (("de", "Aufruf: olvary"), ("fr", "Utilisation : olvary")):
        r = subprocess.run([str(prefix / "bin/olvary"), "--help"], capture_output=True, timeout=30,
                           env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "LANGUAGE": language})
        assert r.returncode == 0 and r.stdout.decode().startswith(first), r

    check_menu_entry(desktop_entry((prefix / "share/applications" / ENTRY).read_text()))
    for size in THEME_SIZES:
        assert png_size(prefix / ("share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))) == (size, size)
    for svg in ("scalable/apps/%s.svg" % APP_ID, "symbolic/apps/%s-symbolic.svg" % APP_ID):
        root = ET.parse(prefix / "share/icons/hicolor" / svg).getroot()
        assert root.tag == "{http://www.w3.org/2000/svg}svg" and root.get("viewBox"), svg
    # The symbolic icon is one colour and filled: the theme recolours fills only.
    symbolic = ET.parse(prefix / ("share/icons/hicolor/symbolic/apps/%s-symbolic.svg" % APP_ID)).getroot()
    shapes = [e for e in symbolic.iter() if e.tag.endswith("path")]
    assert shapes and all(e.get("fill") and not e.get("stroke") for e in shapes)

    meta = ET.parse(prefix / ("share/metainfo/%s.metainfo.xml" % APP_ID)).getroot()
    assert meta.get("type") == "desktop-application"
    assert meta.findtext("id") == APP_ID
    assert meta.findtext("summary") and meta.find("description/p") is not None
    assert meta.find("launchable[@type='desktop-id']").text == ENTRY
    assert meta.find("content_rating") is not None
    assert meta.find("screenshots/screenshot/image").text.endswith("/main-window.png")
    assert [m.text for m in meta.findall("provides/mediatype")] == ["x-scheme-handler/olvary"]
    # The screenshot it names is the one in the repository.
    assert png_size(REPO / "data/screenshots/main-window.png")[0] >= 620

    man = subprocess.run(["man", "-l", "-P", "cat", str(prefix / "share/man/man1/olvary.1.gz")],
                         capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
    assert man.returncode == 0 and "--quick-add" in man.stdout and "OLVARY_URL" in man.stdout, man.stderr


def test_installed_entry_and_metainfo_pass_their_validators(prefix):
    need_tool("desktop-file-validate")
    need_tool("appstreamcli")
    validate_desktop_file(prefix / "share/applications" / ENTRY)
    out = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", "--no-color",
                          str(prefix / ("share/metainfo/%s.metainfo.xml" % APP_ID))],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    out = subprocess.run(["appstreamcli", "validate-tree", "--no-net", "--no-color", str(prefix)],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr


def test_autostart_entry_carries_the_icon_and_passes_desktop_file_validate(world):
    need_tool("desktop-file-validate")
    host = TrayHost(world)
    prog = world.start(["--hidden"])
    host.wait_item()
    host.click_menu("Start at login")
    autostart = world.config_home / "autostart" / "olvary.desktop"
    wait_for(autostart.exists, 10, message="the autostart entry")
    login = desktop_entry(autostart.read_text())["Desktop Entry"]
    assert login["Exec"] == os.path.realpath(prog.argv[0]) + " --hidden"
    assert login["Icon"] == APP_ID
    validate_desktop_file(autostart)


# ---------------------------------------------------------------- the .deb

@pytest.fixture(scope="module")
def deb():
    path = package_file()
    if path is None or not path.exists():
        pytest.skip("no olvary_*_amd64.deb beside the program (cpack -G DEB in the build directory)")
    return path


def test_package_name_fields_and_lintian(deb):
    need_tool("dpkg-deb")
    need_tool("lintian")
    version = subprocess.run(["dpkg-deb", "-f", str(deb), "Version"], capture_output=True, text=True).stdout.strip()
    assert deb.name == "olvary_%s_amd64.deb" % version
    fields = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True).stdout
    control = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line and not line.startswith(" "))
    assert control["Package"] == PACKAGE and control["Architecture"] == "amd64"
    depends = [d.strip().split(" ")[0] for d in control["Depends"].split(",")]
    # From dpkg-shlibdeps (the libraries linked) and the sandbox's helpers.
    for name in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libc6", "bubblewrap", "xdg-dbus-proxy"):
        assert name in depends, control["Depends"]
    # No errors and no warnings: each warning left is overridden in the
    # package, with the reason beside it (data/lintian-overrides).
    out = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit", str(deb)],
                         capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, out.stdout + out.stderr
    assert not [l for l in out.stdout.splitlines() if l[:2] in ("E:", "W:")], out.stdout


# ------------------------------------------------------- installed with apt-get

def dpkg_installed():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${binary:Package} ${db:Status-Abbrev}\n"],
                         capture_output=True, text=True, check=True).stdout
    return {l.split()[0] for l in out.splitlines() if len(l.split()) > 1 and l.split()[1].startswith("i")}


def package_known():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}", PACKAGE], capture_output=True, text=True)
    return out.returncode == 0 and out.stdout.strip() not in ("", "un")


def apt_get(*args):
    argv = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", *args]
    lock = os.environ.get("OLVARY_E2E_APT_LOCK")
    if lock:
        argv = ["flock", lock] + argv
    out = subprocess.run(argv, capture_output=True, text=True, timeout=1200,
                         env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    assert out.returncode == 0, "%s\n%s%s" % (" ".join(argv), out.stdout, out.stderr)
    return out


@pytest.fixture
def installed(deb):
    """The package installed with apt-get; afterwards it, and every package
    that came in with it, is purged again."""
    if os.geteuid() != 0:
        pytest.skip("installing the package needs root")
    if package_known() or os.path.lexists(INSTALLED):
        pytest.skip("olvary is already installed system-wide; the test leaves that installation alone")
    need_tool("apt-get")
    # No other world runs while the system's folders hold the package.
    with machine_exclusive():
        before = dpkg_installed()
        try:
            apt_get("install", "--no-install-recommends", str(deb.resolve()))
            files = subprocess.run(["dpkg-query", "-L", PACKAGE], capture_output=True, text=True,
                                   check=True).stdout.split("\n")
            yield [f for f in files if f and not os.path.isdir(f)]
        finally:
            if package_known():
                apt_get("purge", PACKAGE)
            brought = sorted(dpkg_installed() - before)
            if brought:
                apt_get("purge", *brought)


def installed_processes(world):
    pids = []
    for pid in pids_with_env(MARKER, world.id):
        try:
            if os.readlink("/proc/%d/exe" % pid) == INSTALLED and not is_zombie(pid):
                pids.append(pid)
        except OSError:
            pass
    return sorted(pids)


def run_logged(world, name, argv, env=None, timeout=60):
    """A short command in the world, its output to the world's logs: a
    launcher's child keeps inherited pipes open long after it returns."""
    with open(world.logs / (name + ".out"), "wb") as o, open(world.logs / (name + ".err"), "wb") as e:
        return subprocess.run(argv, env=env or world.env, stdout=o, stderr=e, stdin=subprocess.DEVNULL,
                              timeout=timeout).returncode


def logged(world, name):
    return "".join((world.logs / (name + s)).read_text(errors="replace") for s in (".out", ".err"))


LAUNCH_ACTION = """
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
info = Gio.DesktopAppInfo.new(%r)
assert info is not None, "no desktop entry"
assert "new-item" in info.list_actions(), info.list_actions()
info.launch_action("new-item", None)
""" % ENTRY


FIND_ENTRY = """
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
info = Gio.DesktopAppInfo.new(%r)
print(info.get_filename() if info else "")
""" % ENTRY


def entry_file_found(world):
    """The file a launcher uses for the application's id in this world."""
    out = world.run([PYTHON, "-c", FIND_ENTRY])
    return out.stdout.strip()


def test_installed_package_in_use_then_removed(installed, world):
    # The package goes in before the world starts and out after the world has ended.
    need_tool("gtk-launch")
    need_tool("xdg-open")
    files = installed
    assert INSTALLED in files and "/usr/share/applications/" + ENTRY in files
    menu_entry = desktop_entry(Path("/usr/share/applications/" + ENTRY).read_text())
    check_menu_entry(menu_entry)

    host = TrayHost(world)
    user_entry = world.data_home / "applications" / ENTRY

    # The menu entry starts the installed program; its window carries the
    # class that the entry names. (gtk-launch takes a name that ends in
    # ".desktop" for the file name itself, so this id is given whole.)
    assert run_logged(world, "gtk-launch", ["gtk-launch", ENTRY]) == 0, logged(world, "gtk-launch")
    wid = world.wait_window(viewable=True, timeout=60)
    world.wait_load("/app", timeout=60)
    running = wait_for(lambda: installed_processes(world), 10, message="/usr/bin/olvary to run")
    assert len(running) == 1
    wm_class = world.window_property(wid, "WM_CLASS")
    instance = wm_class.split(",")[0].strip().strip('"')
    assert instance == menu_entry["Desktop Entry"]["StartupWMClass"], wm_class
    # The installed entry already hands olvary addresses to this program: no
    # per-user entry of its name (it would shadow the installed one).
    time.sleep(SETTLE)
    assert not user_entry.exists()

    # The "New item" action reaches the running copy: the hidden window comes
    # forward with the focus in the add box.
    world.close_window(wid)
    wait_for(lambda: not world.is_viewable(wid), 10, message="the window to hide")
    t = time.time()
    assert run_logged(world, "action", [PYTHON, "-c", LAUNCH_ACTION]) == 0, logged(world, "action")
    world.wait_event("focus", lambda e: e.get("active"), timeout=30, after=t)
    wait_for(lambda: world.is_viewable(wid), 10, message="the window to be shown")
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")

    # xdg-open, in xdg-utils' generic mode (no desktop detected) and as GNOME.
    for desktop, tag in ((None, "generic"), ("GNOME", "gnome")):
        env = dict(world.env)
        env.pop("XDG_CURRENT_DESKTOP", None)
        env.pop("DESKTOP_SESSION", None)
        if desktop:
            env["XDG_CURRENT_DESKTOP"] = desktop
        t = time.time()
        status = run_logged(world, "xdg-open-" + tag, ["xdg-open", "olvary://settings/?via=" + tag], env=env)
        assert status == 0, logged(world, "xdg-open-" + tag)
        load = world.wait_load("/settings?via=" + tag, timeout=30, after=t)
        assert load["href"] == world.base_url + "/settings?via=" + tag
    # Each handed over to the one running copy.
    wait_for(lambda: installed_processes(world) == running, 15, message="the launched copies to end")

    # Start at login: the entry starts the installed program and has its icon.
    host.wait_item()
    host.click_menu("Start at login")
    autostart = world.config_home / "autostart" / "olvary.desktop"
    wait_for(autostart.exists, 10, message="the autostart entry")
    login = desktop_entry(autostart.read_text())["Desktop Entry"]
    assert login["Exec"] == INSTALLED + " --hidden"
    assert login["Icon"] == APP_ID
    validate_desktop_file(autostart)

    host.click_menu("Quit olvary")
    wait_for(lambda: not installed_processes(world), 30, message="the program to quit")

    # A per-user registration left by an earlier run from a build tree hides
    # the installed entry (launchers find the per-user one first): the
    # installed program, started from a terminal, removes it.
    build_tree = os.path.realpath(os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary"))
    user_entry.write_text("[Desktop Entry]\nType=Application\nName=olvary\nExec=%s %%u\n"
                          "MimeType=x-scheme-handler/olvary;\nNoDisplay=true\nTerminal=false\n" % build_tree)
    assert entry_file_found(world) == str(user_entry)
    prog = world.start(["--hidden"], binary=INSTALLED)
    wait_for(lambda: not user_entry.exists(), 30, message="the stale per-user entry to go")
    assert entry_file_found(world) == "/usr/share/applications/" + ENTRY
    prog.signal(signal.SIGTERM)
    assert prog.wait(30) == 0

    # Removal leaves none of the package's files behind.
    apt_get("remove", PACKAGE)
    assert [f for f in files if os.path.lexists(f)] == []
    for cache in ("/usr/share/applications/mimeinfo.cache",):
        if os.path.exists(cache):
            assert ENTRY not in Path(cache).read_text()
