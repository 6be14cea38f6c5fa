"""Test pages served by the dev web app as fixtures: the pages kept as files
in tests/e2e/pages/, and the page-bridge case pages, each of which runs one
piece of code when a trigger fires and reports the outcome as a page event of
kind "case"."""

import json
from pathlib import Path

PAGES = Path(__file__).resolve().parent.parent / "pages"

# Runs `code` (an expression, possibly a promise) once and reports
# {"name": ..., "ok": bool, "value" | "error": ...}.
CASE_SCRIPT = r"""
<script>
(function () {
  var fired = false;
  window.runCase = function (name, code) {
    if (fired) return;
    fired = true;
    // Spelled apart: the dev web app adds its report script only to pages
    // that do not name it themselves.
    var reporter = window['olvary' + 'Test'];
    var report = reporter ? reporter.send : function () {};
    Promise.resolve().then(function () { return (0, eval)(code); }).then(function (v) {
      report('case', {name: name, ok: true, value: v === undefined ? '__undefined__' : v});
    }, function (e) {
      report('case', {name: name, ok: false, error: String(e && e.message || e)});
    });
  };
})();
</script>
"""

TRIGGERS = {
    # The window was hidden (closed to the tray): nobody is looking at it.
    "hidden": "document.addEventListener('visibilitychange', function () {"
              " if (document.visibilityState === 'hidden') runCase(%(name)s, %(code)s); });",
    # The window lost the keyboard focus (minimised, or another window came
    # forward) while staying shown.
    "blur": "window.addEventListener('blur', function () { runCase(%(name)s, %(code)s); });",
    # A key press in the page: the window is visible and has the focus.
    "key": "document.addEventListener('keydown', function () { runCase(%(name)s, %(code)s); });",
    "load": "window.addEventListener('load', function () { setTimeout(function () {"
            " runCase(%(name)s, %(code)s); }, 0); });",
}


def case_page(name, code, trigger="hidden", body=""):
    script = TRIGGERS[trigger] % {"name": json.dumps(name), "code": json.dumps(code)}
    return ("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%s</title></head>"
            "<body><p id=\"case\">%s</p>%s%s<script>%s</script></body></html>"
            % (name, name, body, CASE_SCRIPT, script))


def open_first(world, path):
    """The window's first page (/app) redirects to path, once."""
    world.configure_app(redirect_once=path)


def plain_page(title, body):
    return ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>"
            "<body style='margin:0'>%s</body></html>" % (title, body))


def page_file(name, **values):
    """The text of tests/e2e/pages/<name>, with each {{key}} replaced by its
    value."""
    text = (PAGES / name).read_text(encoding="utf-8")
    for key, value in values.items():
        text = text.replace("{{%s}}" % key, str(value))
    return text
