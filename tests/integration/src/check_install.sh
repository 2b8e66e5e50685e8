#!/bin/sh
# Installs the build into a fresh prefix and checks the XDG layout: the program, one icon per
# size in the hicolor theme, and a desktop entry that desktop-file-validate accepts.
#   check_install.sh BUILD_DIR
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
fail() { echo "$*" >&2; exit 1; }
id=com.velmora.desktop
[ -x "$prefix/bin/velmora" ] || fail "no program in bin"
for size in 32 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$icon" ] || fail "no $icon"
  # PNG width and height: big-endian, bytes 16 to 23.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')
  [ "$dims" = "$(printf '0 0 %d %d 0 0 %d %d' $((size / 256)) $((size % 256)) $((size / 256)) $((size % 256)))" ] ||
    fail "$icon is not $size by $size: $dims"
done
entry="$prefix/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no $entry"
desktop-file-validate "$entry"
grep -qx "Exec=velmora" "$entry" || fail "the entry does not start the program"
grep -qx "Icon=$id" "$entry" || fail "the entry names another icon"
echo "installed as the XDG conventions say"
