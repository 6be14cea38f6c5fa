#!/usr/bin/env bash
# The Windows leg: cross-builds the Win32 adapters, the behaviour code they
# need and their tests with MinGW-w64, and runs the tests with CTest under
# Wine in a fresh prefix, headless under a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --windows

root=$PWD
build_dir=${WIN_BUILD_DIR:-$root/build-windows}
work=$(mktemp -d /tmp/olvary-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
started=$(date +%s)

xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number, and the server ready before Wine looks for it.
for n in $(seq 170 199); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  break
done
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${DISPLAY#:} ]] && break; sleep 0.1; done
export OLVARY_TEST_SCREEN=1280x1024

# The prefix is made while the build runs; one persistent wineserver spares
# every test program the server's start-up. Wine makes a missing prefix on
# its own before it runs anything, so a no-op program is what waits for it:
# `wineboot -i` on top boots it a second time and leaves two service
# managers running, under which the first window took 10 to 40 s.
mkdir -p "$WINEPREFIX"
( wineserver -p && "$wine" cmd.exe /c exit ) >"$work/wineboot.log" 2>&1 </dev/null &
boot_pid=$!

# The WebView2 SDK, from NuGet at the version pinned in the restore-only
# project, into the build folder (never into the repository).
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
command -v dotnet >/dev/null || { echo "the Windows leg needs the .NET SDK's dotnet client (for the WebView2 SDK)" >&2; exit 1; }
sdk_project=$build_dir/webview2-sdk
mkdir -p "$sdk_project"
cp windows/webview2-sdk/restore.csproj "$sdk_project/"
dotnet restore "$sdk_project/restore.csproj" --packages "$build_dir/nuget" >"$work/restore.log" 2>&1 ||
  { cat "$work/restore.log"; exit 1; }
webview2_version=$(sed -n 's/.*"Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' windows/webview2-sdk/restore.csproj)
webview2_sdk=$build_dir/nuget/microsoft.web.webview2/$webview2_version

cmake -S windows -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLVARY_WERROR=ON -DOLVARY_WEBVIEW2_SDK="$webview2_sdk" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$(command -v ccache || true)" \
  ${OLVARY_CONFORMANCE_DIR:+-DOLVARY_CONFORMANCE_DIR="$OLVARY_CONFORMANCE_DIR"} >/dev/null
nice cmake --build "$build_dir" -j2
wait "$boot_pid" || { cat "$work/wineboot.log"; exit 1; }

status=0
# One at a time: the tests share one Wine desktop, its hotkeys and its
# foreground window, and two programs that start its desktop process at once
# can stall for tens of seconds.
(cd "$build_dir" && ctest --output-on-failure) || status=1
echo "windows leg: $(( $(date +%s) - started )) s"
exit $status
