#!/usr/bin/env bash
# The behaviour folders name no platform: every .cpp in them, and the
# portable Windows code, must compile for Windows. Checked with MinGW-w64
# (-fsyntax-only, nothing is linked) over the source list both builds use
# (cmake/sources.cmake); the JSON library is header-only and comes from the
# system's include folder.
# Usage: check-windows-syntax.sh [compiler]
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${1:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null; then
  echo "skipped: no $cxx (Debian package g++-mingw-w64-x86-64-posix)"
  exit 77
fi
json_header=$(printf '#include <nlohmann/json.hpp>\n' | g++ -std=c++23 -x c++ -E -M - | tr ' \\' '\n\n' | awk '/\/nlohmann\/json.hpp$/ && !found { print; found = 1 }')
includes=$(mktemp -d)
trap 'rm -rf "$includes"' EXIT
ln -s "$(dirname "$json_header")" "$includes/nlohmann"

mapfile -t sources < <(cmake -P cmake/print-sources.cmake 2>&1)
mapfile -t flags < <(cmake -DWHAT=flags -P cmake/print-sources.cmake 2>&1)
status=0
for source in "${sources[@]}"; do
  if ! "$cxx" -fsyntax-only "${flags[@]}" -Isrc -I"$includes" "$source"; then
    echo "does not compile for Windows: $source" >&2
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "every behaviour folder compiles for Windows (${#sources[@]} files)"
exit $status
