#!/usr/bin/env bash
# Extracts the program's own texts into po/olvary.pot (or the file given):
# tr(), trn() and N_() in the sources; the Windows adapters have no texts of
# their own.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-po/olvary.pot}
mapfile -t sources < <(find src -name '*.cpp' -o -name '*.hpp' | grep -v '^src/platform/windows/' | LC_ALL=C sort)
xgettext --from-code=UTF-8 --language=C++ --keyword=tr --keyword=trn:1,2 --keyword=N_ \
  --add-comments=TRANSLATORS --package-name=olvary --msgid-bugs-address=desktop@olvary.com \
  --sort-by-file --copyright-holder="olvary" --package-version=""  -o "$out" "${sources[@]}"
# The texts are UTF-8 (the ellipsis of "Add an item…").
sed -i "s/charset=CHARSET/charset=UTF-8/" "$out"
