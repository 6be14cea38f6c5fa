#!/usr/bin/env bash
# Sets up, builds from nothing and runs every test: unit tests (CTest), the
# URL conformance runs and the end-to-end tests of the real program, with the
# Debian package's checks and, as root, its install test (the package is
# removed again afterwards), and the Windows leg under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
conformance=${OLVARY_CONFORMANCE_DIR:-../shared/conformance}
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh -DOLVARY_WERROR=ON -DOLVARY_CONFORMANCE_DIR="$(realpath -qe "$conformance" || true)"
build_dir=${BUILD_DIR:-build}

status=0
# The Debian package, for the package tests among the end-to-end tests.
(cd "$build_dir" && rm -f olvary_*.deb && cpack -G DEB >/dev/null) || status=1
(cd "$build_dir" && ctest --output-on-failure -j2) || status=1
if [ -d "$conformance/url" ]; then
  for set in urltestdata toascii percent-encoding; do
    "$build_dir/url-conformance" $set "$conformance/url/$set.json" | tail -n 20 || status=1
  done
else
  echo "URL conformance runs skipped: no data in $conformance (set OLVARY_CONFORMANCE_DIR)"
fi
# One worker per core (pytest-xdist): every test has its own display, bus and
# web app; OLVARY_E2E_WORKERS=0 runs them in this one process.
OLVARY_BIN="$PWD/$build_dir/olvary" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
  -n "${OLVARY_E2E_WORKERS:-auto}" tests/e2e || status=1
# The Win32 adapters, cross-built and run under Wine.
scripts/test-windows.sh || status=1
exit $status
