"""The program's own texts in the user's language: --help, the tray menu and
the error page in German and French, chosen through LANGUAGE, LC_ALL,
LC_MESSAGES and LANG as gettext does; the page's navigator.language from the
locale, American English for the C locale.

German and French locales are generated for the tests with localedef into a
private folder (LOCPATH), so the machine's own locales are not touched."""

import os
import subprocess

import pytest

from harness import wait_for
from harness.pages import case_page, open_first
from harness.tray_host import TrayHost
from harness.world import PYTHON, REPO
from test_recovery import shows_error_page

pytestmark = pytest.mark.program

ELLIPSIS = "\u2026"


@pytest.fixture(scope="session")
def locpath(tmp_path_factory):
    """de_DE.UTF-8 and fr_FR.UTF-8 in a folder of their own."""
    folder = tmp_path_factory.mktemp("locales")
    for name in ("de_DE", "fr_FR"):
        r = subprocess.run(["localedef", "-i", name, "-f", "UTF-8", str(folder / (name + ".UTF-8"))],
                           capture_output=True, text=True)
        # localedef warns (status 1) about details of the sources; the locale is still written.
        if not (folder / (name + ".UTF-8") / "LC_CTYPE").exists():
            pytest.fail("localedef %s failed (Debian package locales): %s" % (name, r.stderr))
    return str(folder)


def binary():
    return os.environ.get("OLVARY_BIN") or str(REPO / "build" / "olvary")


def locale_env(locpath, **variables):
    """The locale variables given, and none of the others."""
    env = {"LANG": None, "LANGUAGE": None, "LC_ALL": None, "LC_MESSAGES": None, "LOCPATH": locpath}
    env.update(variables)
    return env


def test_help_follows_language_lc_all_lc_messages_and_lang_as_gettext_does(locpath):
    german, french, english = "Aufruf: olvary [", "Utilisation : olvary [", "Usage: olvary ["
    cases = [
        ({"LANG": "de_DE.UTF-8"}, german),
        ({"LANG": "fr_FR.UTF-8"}, french),
        # LC_MESSAGES over LANG, LC_ALL over both, LANGUAGE over all three.
        ({"LANG": "de_DE.UTF-8", "LC_MESSAGES": "fr_FR.UTF-8"}, french),
        ({"LC_ALL": "de_DE.UTF-8", "LC_MESSAGES": "fr_FR.UTF-8"}, german),
        ({"LC_ALL": "fr_FR.UTF-8", "LANGUAGE": "de"}, german),
        # A list: the first language with a catalogue.
        ({"LANG": "C.UTF-8", "LANGUAGE": "pt:fr:de"}, french),
        # The C locale is English, LANGUAGE or not.
        ({"LANG": "C", "LANGUAGE": "de"}, english),
        ({}, english),
        ({"LANG": "it_IT.UTF-8"}, english),
    ]
    for variables, want in cases:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        env.update({k: v for k, v in locale_env(locpath, **variables).items() if v is not None})
        r = subprocess.run([binary(), "--help"], env=env, capture_output=True, timeout=30)
        text = r.stdout.decode("utf-8")
        assert r.returncode == 0, (variables, r.stderr)
        assert text.startswith(want), (variables, text[:80])
        # The options themselves are never translated.
        for option in ("--hidden", "--quick-add", "--help", "--version", "OLVARY_URL", "olvary://lists/inbox"):
            assert option in text, (variables, option)


MENUS = {
    "de": ["olvary öffnen", "Eintrag hinzufügen " + ELLIPSIS, None, "Beim Anmelden starten", None, "olvary beenden"],
    "fr": ["Ouvrir olvary", "Ajouter un élément" + ELLIPSIS, None, "Lancer à l’ouverture de session", None,
           "Quitter olvary"],
}


@pytest.mark.parametrize("language, variables", [
    ("de", {"LANG": "de_DE.UTF-8"}),
    ("fr", {"LANG": "C.UTF-8", "LANGUAGE": "fr"}),
])
def test_the_tray_menu_is_in_the_users_language(world, locpath, language, variables):
    host = TrayHost(world)
    prog = world.start(["--hidden"], env_overrides=locale_env(locpath, **variables))
    host.wait_item()
    labels = [None if p.get("type") == "separator" else p.get("label") for _, p in host.layout()]
    assert labels == MENUS[language]
    # The key hint and the check mark are the same in every language.
    add = host.item_props(MENUS[language][1])
    assert add["shortcut"] == [["Control", "Shift", "space"]]
    assert host.item_props(MENUS[language][3])["toggle-type"] == "checkmark"
    host.click_menu(MENUS[language][5])
    assert prog.wait(30) == 0


CLIPBOARD = r"""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text or "", end="")
"""


def copied_page_text(world, wid):
    """What the user gets with Ctrl+A, Ctrl+C in the window."""
    world.activate(wid)
    wait_for(lambda: world.active_window() == wid, 10, message="the window to be active")
    world.key("ctrl+a")
    world.key("ctrl+c")
    return world.run([PYTHON, "-c", CLIPBOARD]).stdout


@pytest.mark.parametrize("variables, sentence, button", [
    ({"LANG": "de_DE.UTF-8"}, "olvary konnte keine Verbindung zu {address} herstellen.", "Erneut versuchen"),
    ({"LANG": "C.UTF-8", "LANGUAGE": "fr"}, "olvary n’a pas pu se connecter à {address}.", "Réessayer"),
])
def test_the_error_page_is_in_the_users_language(world, locpath, variables, sentence, button):
    world.stop_devserver()
    world.start([], env_overrides=locale_env(locpath, **variables))
    wid = world.wait_window(viewable=True)
    shows_error_page(world, wid, "error-page-%s.png" % variables.get("LANGUAGE", "de"))
    address = world.base_url + "/app"
    text = wait_for(lambda: copied_page_text(world, wid) or None, 20, message="the page's text on the clipboard")
    assert sentence.format(address=address) in text, text
    assert "olvary couldn't" not in text
    assert button in text or "Try again" not in text, text


@pytest.mark.parametrize("variables, language, languages", [
    # The C locale: American English.
    ({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}, "en-US", ["en-US"]),
    # WebKit shows the page only the first of the languages it is given.
    ({"LANG": "de_DE.UTF-8"}, "de-DE", ["de-DE"]),
])
def test_navigator_language_follows_the_locale(world, locpath, variables, language, languages):
    path = world.add_fixture("lang", case_page("lang", "[navigator.language, navigator.languages]", "load"))
    open_first(world, path)
    world.start([], env_overrides=locale_env(locpath, **variables))
    event = world.wait_event("case", lambda e: e["name"] == "lang")
    assert event["ok"] and event["value"] == [language, languages], event
