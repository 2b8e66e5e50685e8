#!/bin/sh
# Installs the build into a fresh prefix and checks the XDG layout: the program, one icon per
# size in the hicolor theme, and a desktop entry that desktop-file-validate accepts. Then packs
# it as a Debian package and checks that the package holds the same files and depends on what
# the program needs at run time.
#   check_install.sh BUILD_DIR
set -eu
prefix=$(mktemp -d)
package=$(mktemp -d)
trap 'rm -rf "$prefix" "$package"' EXIT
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

packing=$(cpack -G DEB -B "$package" --config "$1/CPackConfig.cmake" 2>&1) || fail "$packing"
deb=$(ls "$package"/velmora_*.deb)
packed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$packed" = "$installed" ] || fail "the package holds other files than the install: $packed"
depends=$(dpkg-deb -f "$deb" Depends)
# The font, the media plug-ins, the two libraries loaded on first use, and linked ones.
for need in fonts-wqy-microhei gstreamer1.0-plugins-base gstreamer1.0-plugins-good 'libcurl[0-9a-z]*' \
            'libzip[0-9a-z]*' 'libwebkit2gtk-4.1-[0-9a-z]*' 'libsodium[0-9a-z]*'; do
  echo ", $depends," | grep -Eq ", $need[ ,]" || fail "the package does not depend on $need: $depends"
done
echo "installed as the XDG conventions say, and packed with its run-time needs"
