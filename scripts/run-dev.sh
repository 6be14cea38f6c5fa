#!/usr/bin/env bash
# Sets up, builds, starts the dev web app on http://localhost:4000 and runs
# olvary against it. Ctrl+C (or the tray's "Quit olvary") ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
python3 tools/devserver/server.py --port 4000 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do
  python3 -c 'import urllib.request; urllib.request.urlopen("http://localhost:4000/app")' 2>/dev/null && break
  sleep 0.1
done
OLVARY_URL=http://localhost:4000 build/olvary "$@"
