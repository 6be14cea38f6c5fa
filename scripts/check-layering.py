#!/usr/bin/python3
"""Checks every #include "..." under src/ against the "may include" column of
the README's layout table, so that the table is the rule and not a wish.

A row's folder cell names the folder (`src/app/`) or the headers
(`src/platform/*.hpp`) it is about; its last cell says what they may include:
folder names (`app url`), headers or header patterns (`state/login_entry.hpp`,
`platform/*.hpp`), "nothing", "everything", "everything but `x/` and `y/`",
or "the headers it implements" (system code under the behaviour folders: it
may include any header but the platform adapters', the entries' and the
start-up step's). A folder may always include its own headers.

Usage: check-layering.py [source root]; exits 1 and names each wrong include.
"""
import fnmatch
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
src = root / "src"


def spans(cell):
    return re.findall(r"`([^`]+)`", cell)


def table_rules():
    """{scope: (kind, patterns)}, scope being 'app/' or 'platform/*.hpp'."""
    rules = {}
    in_table = False
    for line in (root / "README.md").read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 3 and cells[-1] == "may include":
            in_table = True
            continue
        if not in_table:
            continue
        if not line.startswith("|"):
            break
        if len(cells) < 3:
            continue
        scopes = [s[len("src/"):] for s in spans(cells[0]) if s.startswith("src/")]
        allowed = cells[-1]
        for scope in scopes:
            if allowed == "everything":
                rules[scope] = ("all", [])
            elif allowed == "nothing":
                rules[scope] = ("only", [])
            elif allowed.startswith("everything but"):
                rules[scope] = ("except", spans(allowed))
            elif allowed in ("the headers it implements", "the header it implements"):
                rules[scope] = ("except", ["main/", "setup/", "platform/linux/", "platform/windows/",
                                           "platform/posix/", "external/"])
            else:
                names = [n for s in spans(allowed) for n in s.split()]
                if not names:
                    sys.exit(f"README layout table: cannot read the rule for `src/{scope}`: {allowed!r}")
                rules[scope] = ("only", names)
    if not rules:
        sys.exit("README.md: no layout table with a \"may include\" column")
    return rules


def scope_of(path, rules):
    """The most specific rule scope the file (relative to src/) falls under."""
    best = None
    for scope in rules:
        if scope.endswith("/"):
            hit = path.startswith(scope)
        else:
            hit = fnmatch.fnmatchcase(path, scope) and "/" not in path[len(scope.split("*")[0]):]
        if hit and (best is None or len(scope) > len(best)):
            best = scope
    return best


def matches(header, name):
    if name.endswith(".hpp"):
        return fnmatch.fnmatchcase(header, name) and header.count("/") == name.count("/")
    return header.startswith(name.rstrip("/") + "/")


def main():
    rules = table_rules()
    wrong = []
    unruled = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        rel = path.relative_to(src).as_posix()
        scope = scope_of(rel, rules)
        if scope is None:
            unruled.add(rel.rsplit("/", 1)[0] + "/")
            continue
        kind, names = rules[scope]
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            header = m.group(1)
            if matches(header, scope) or kind == "all":
                continue
            listed = any(matches(header, n) for n in names)
            if (kind == "only" and not listed) or (kind == "except" and listed):
                wrong.append(f"src/{rel}:{number}: includes \"{header}\", but `src/{scope}` may include "
                             f"{'only ' + ' '.join(names) if kind == 'only' and names else 'nothing' if kind == 'only' else 'everything but ' + ' '.join(names)}"
                             " (README.md, layout table)")
    for folder in sorted(unruled):
        wrong.append(f"src/{folder}: no row in the README's layout table")
    for w in wrong:
        print(w)
    if wrong:
        return 1
    print(f"every include under src/ follows the README's layout table ({len(rules)} rows)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
