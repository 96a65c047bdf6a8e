#!/usr/bin/env bash
# Installs the Debian package into a scratch root and starts both programs from it: quorix on a
# frame, and the window under Xvfb until it shows.
#   scripts/test-package.sh PACKAGE.deb
set -euo pipefail
deb=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q "libqt6widgets6" <<<"$depends" || { echo "the dependencies were not computed" >&2; exit 1; }
dpkg-deb -x "$deb" "$root"
for file in usr/bin/quorix usr/bin/quorix-decoder usr/share/man/man1/quorix.1.gz \
    usr/share/man/man1/quorix-decoder.1.gz \
    usr/share/applications/org.example.QuorixDecoder.desktop \
    usr/share/metainfo/org.example.QuorixDecoder.metainfo.xml \
    usr/share/icons/hicolor/32x32/apps/quorix-decoder.png \
    usr/share/icons/hicolor/256x256/apps/quorix-decoder.png; do
    [ -e "$root/$file" ] || { echo "missing from the package: $file" >&2; exit 1; }
done

out=$("$root/usr/bin/quorix" frame A011230455F 00595A80FF0000FF 80FFD3D4 --format csv)
grep -q '"Oct, 01",12:30:45,1.855,1,214.940,1.149' <<<"$out" ||
    { echo "quorix from the package decoded wrongly: $out" >&2; exit 1; }
echo "quorix from the package: ok"

"$here/with-x-display.sh" "$here/window-appears.sh" "$root/usr/bin/quorix-decoder"
echo "quorix-decoder from the package: its window is up"

plugin=$(find "$root/usr/lib" -name quorix-windows.so | head -1)
[ -n "$plugin" ] || { echo "missing from the package: the windows plugin quorix-windows.so" >&2; exit 1; }
"$here/with-x-display.sh" "$here/frames-window-opens.sh" "$root/usr/bin/quorix-decoder"
echo "quorix-decoder from the package: its frames window opens (${plugin#"$root"})"
