#!/usr/bin/env bash
# The translations are whole and well-formed: each po/<lang>.po of po/LINGUAS
# passes `msgfmt --check` and has a translation for every text the sources
# mark today (extracted afresh, so a new text without one fails here), and
# the desktop entry and the metainfo carry each language.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/update-pot.sh "$work/olvary.pot" 2>/dev/null
status=0
entry=data/com.olvary.desktop.desktop
meta=data/com.olvary.desktop.metainfo.xml.in
while read -r lang; do
  [[ -z "$lang" || "$lang" == \#* ]] && continue
  po=po/$lang.po
  msgfmt --check --check-accelerators -o /dev/null "$po" || { echo "$po: msgfmt --check failed" >&2; status=1; }
  msgcmp "$po" "$work/olvary.pot" || { echo "$po: texts without a translation (see above)" >&2; status=1; }
  for key in "Name" "GenericName" "Comment" "Keywords"; do
    [[ $(grep -c "^$key\[$lang\]=." "$entry") -ge 1 ]] || { echo "$entry: no $key[$lang]" >&2; status=1; }
  done
  # The "New item" action's name sits in its own group.
  sed -n '/^\[Desktop Action new-item\]/,/^\[/p' "$entry" | grep -q "^Name\[$lang\]=." ||
    { echo "$entry: no Name[$lang] for the new-item action" >&2; status=1; }
  grep -q "<summary xml:lang=\"$lang\">[^<]" "$meta" || { echo "$meta: no summary for $lang" >&2; status=1; }
done < po/LINGUAS
[[ $status -eq 0 ]] && echo "translations complete: $(grep -cv '^#' po/LINGUAS) languages"
exit $status
