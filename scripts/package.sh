#!/usr/bin/env bash
# Builds the Debian package build/helvor_<version>_<arch>.deb with CPack from
# the build tree (programs, libraries in /usr/lib/helvor, data in
# /usr/share/helvor, menu entry, icon, AppStream metadata). Install it with
#   sudo apt install ./build/helvor_*.deb
# which also installs the libraries it needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HELVOR_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
HELVOR_BUILD_DIR=$build bash "$root/scripts/build.sh"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$build/package" >/dev/null)
deb=$(ls -t "$build"/package/helvor_*.deb | head -n1)
mv -f "$deb" "$build/"
echo "$build/$(basename "$deb")"
