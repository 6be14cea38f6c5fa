#!/usr/bin/env bash
# Sets up, builds from nothing and runs every test: unit tests (CTest), the
# URL conformance runs and the end-to-end tests of the real program, with the
# Debian package's checks and, as root, its install test (the package is
# removed again afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh -DOLVARY_WERROR=ON
build_dir=${BUILD_DIR:-build}
conformance=${OLVARY_CONFORMANCE_DIR:-../shared/conformance}/url

status=0
# The Debian package, for the package tests among the end-to-end tests.
(cd "$build_dir" && rm -f olvary_*.deb && cpack -G DEB >/dev/null) || status=1
(cd "$build_dir" && ctest --output-on-failure -j2) || status=1
"$build_dir/url-conformance" urltestdata "$conformance/urltestdata.json" | tail -n 20 || status=1
"$build_dir/url-conformance" toascii "$conformance/toascii.json" | tail -n 20 || status=1
"$build_dir/url-conformance" percent-encoding "$conformance/percent-encoding.json" | tail -n 20 || status=1
OLVARY_BIN="$PWD/$build_dir/olvary" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e || status=1
exit $status
