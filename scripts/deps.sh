#!/usr/bin/env bash
# Installs the Debian 12 packages that building (and, with --test, testing)
# olvary needs (--windows: only the Windows leg). Only missing packages are installed; needs root or sudo.
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev nlohmann-json3-dev
            libbrotli-dev libdbusmenu-glib-dev libx11-dev libsqlite3-dev libgtest-dev python3 dpkg-dev file
            hunspell-en-us bubblewrap xdg-dbus-proxy gettext)
test_pkgs=(xvfb openbox xdotool x11-utils wmctrl dbus libglib2.0-bin python3-pytest python3-pytest-xdist python3-gi python3-dbus
           python3-xlib gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-webkit2-4.1 chromium imagemagick
           desktop-file-utils appstream lintian xdg-utils libgtk-3-bin man-db strace g++-mingw-w64-x86-64-posix
           xdg-desktop-portal weston mutter xwayland locales gsettings-desktop-schemas at-spi2-core
           gir1.2-atspi-2.0 gir1.2-gdkpixbuf-2.0 xsettingsd xfce4-notifyd)
# The Windows leg (scripts/test-windows.sh): MinGW-w64, Wine, GoogleTest's sources; openbox and
# xprop for what the X side shows of its windows.
windows_pkgs=(g++-mingw-w64-x86-64-posix wine wine64 xvfb openbox x11-utils googletest cmake make)

case "${1:-}" in
  --test) pkgs=("${build_pkgs[@]}" "${test_pkgs[@]}" "${windows_pkgs[@]}") ;;
  --windows) pkgs=("${windows_pkgs[@]}") ;;
  *) pkgs=("${build_pkgs[@]}") ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
