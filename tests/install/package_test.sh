#!/bin/bash
# Builds the Debian package with CPack and checks its name, its file list and
# its dependencies with dpkg-deb, then runs the program unpacked from it.
# Usage: package_test.sh <build dir> <version> <libdir relative to the prefix>
source "$(dirname "$0")/common.sh"
build=$1 version=$2 libdir=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 \
    || fail "cpack: $(cat "$work/cpack.log")"
grep -i 'warning' "$work/cpack.log" && fail "cpack warned"

deb=$work/out/korvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

[ "$(dpkg-deb -f "$deb" Package)" = korvane ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"

# Exactly the program, its library, the desktop entry and the icons.
expected=$(printf '%s\n' ./usr/bin/korvane "./usr/$libdir/libveldox.so" \
    ./usr/share/applications/korvane.desktop \
    ./usr/share/icons/hicolor/256x256/apps/korvane.png \
    ./usr/share/icons/hicolor/scalable/apps/korvane.svg)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$files"))"

# Depends: Debian's Qt 6, the C/C++ runtimes and the captions' font, each a
# package dpkg knows; no Qt 5, no development package, nothing for our own library.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' | sort -u)
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-liberation2; do
    grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed"
done
for name in $names; do
    case $name in
        libqt5*|*-dev|*veldox*) fail "Depends names $name" ;;
    esac
    dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 \
        || fail "Depends names $name, which is no Debian package"
done

dpkg-deb -x "$deb" "$work/root"
desktop=$work/root/usr/share/applications/korvane.desktop
grep -qx 'Exec=korvane' "$desktop" && grep -qx 'Icon=korvane' "$desktop" \
    && grep -qx 'Categories=Development;Electronics;' "$desktop" || fail "desktop entry: $(cat "$desktop")"

start_installed_korvane "$work/root/usr" "$libdir" "$work"
echo "package $(basename "$deb"), $(stat -c %s "$deb") bytes, runs unpacked"
