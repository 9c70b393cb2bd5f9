#!/usr/bin/env bash
# check_package.sh SOURCE_DIR BUILD_DIR
# Installs the build tree into a staging folder as the package does (prefix
# /usr), checks the layout and that the installed programs run from there,
# validates the menu entry and the AppStream metadata, then builds the Debian
# package and compares its file list with the staging folder.
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== menu entry and metadata"
desktop-file-validate "$src/packaging/org.helvor.helvor.desktop"
appstreamcli validate --no-net "$src/packaging/org.helvor.helvor.metainfo.xml"
grep -qx 'Exec=helvor --patients' "$src/packaging/org.helvor.helvor.desktop" || fail "the menu entry must open the patient register"

echo "== install layout"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) > "$work/staged.txt"
for f in usr/bin/helvor usr/bin/helvor-tool \
  usr/lib/helvor/librhytmo.so.1 usr/lib/helvor/libhelvor-simamp.so \
  usr/share/helvor/Skins/Helvor.rcc usr/share/helvor/help/HVMAN.pdf usr/share/helvor/helvor-defaults.ini \
  usr/share/applications/org.helvor.helvor.desktop \
  usr/share/icons/hicolor/scalable/apps/org.helvor.helvor.svg \
  usr/share/metainfo/org.helvor.helvor.metainfo.xml usr/share/doc/helvor/copyright; do
  grep -qx "$f" "$work/staged.txt" || fail "$f is not installed"
done
# Programs only in bin/; shared libraries only in lib/helvor/ (udev rules in
# lib/udev/); no development files (unversioned links other than the drivers).
stray=$( (grep -E '^usr/bin/.*\.so|^usr/include|^usr/lib/helvor/.*\.so$' "$work/staged.txt" \
  | grep -v '^usr/lib/helvor/libhelvor-[a-z]*\.so$'; grep '^usr/lib/' "$work/staged.txt" \
  | grep -vE '^usr/lib/(helvor|udev)/') || true)
[ -z "$stray" ] || fail "files out of place: $stray"

echo "== installed programs run from the install folder"
for p in helvor helvor-tool; do
  runpath=$(readelf -d "$stage/usr/bin/$p" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  case ":$runpath:" in *':$ORIGIN/../lib/helvor:'*) ;; *) fail "$p run path is '$runpath'" ;; esac
  found=$(ldd "$stage/usr/bin/$p" | awk '/librhytmo/ { print $3 }')
  [ -n "$found" ] && [ "$(readlink -f "$found")" = "$stage/usr/lib/helvor/librhytmo.so.1" ] \
    || fail "$p does not find librhytmo in lib/helvor ($found)"
done
env -u LD_LIBRARY_PATH "$stage/usr/bin/helvor-tool" version >/dev/null 2>&1 \
  || env -u LD_LIBRARY_PATH "$stage/usr/bin/helvor-tool" --version >/dev/null \
  || fail "the installed helvor-tool does not run"
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$stage/usr/bin/helvor" --version | grep -q '^helvor ' \
  || fail "the installed helvor does not print its version"
# The simulated amplifier is found by its bare name through the run path.
suite=$work/suite
mkdir -p "$suite"
"$stage/usr/bin/helvor-tool" amp plug --suite "$suite" >/dev/null
"$stage/usr/bin/helvor-tool" amp set pace=10 --suite "$suite" >/dev/null
env -u LD_LIBRARY_PATH "$stage/usr/bin/helvor-tool" acquire 1 --driver libhelvor-simamp.so --suite "$suite" \
  > "$work/acquire.txt" 2>&1 && grep -q "^samples [1-9]" "$work/acquire.txt" \
  || { cat "$work/acquire.txt"; fail "the installed simulated amplifier is not found"; }

echo "== Debian package"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/helvor_*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort > "$work/packaged.txt"
diff -u "$work/staged.txt" "$work/packaged.txt" || fail "the package's files differ from the install layout"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 librhytmo qt6-qpa-plugins libqt6sql6-sqlite; do
  case "$d" in
  librhytmo | qt6-qpa-plugins) case "$depends" in *"$d"*) fail "the package depends on $d: $depends" ;; esac ;;
  *) case "$depends" in *"$d"*) ;; *) fail "Depends lacks $d: $depends" ;; esac ;;
  esac
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for r in xdg-utils pdf-viewer; do
  case "$recommends" in *"$r"*) ;; *) fail "Recommends lacks $r: $recommends" ;; esac
done
dpkg-deb -x "$deb" "$work/unpacked"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$work/unpacked/usr/share/doc/helvor/copyright" || fail "the copyright file is not in the machine-readable format"
echo "package $(basename "$deb"): $(wc -l < "$work/packaged.txt") files; Depends: $depends; Recommends: $recommends"
