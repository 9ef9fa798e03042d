#!/bin/bash
# Installs the build into a temporary prefix, moves the prefix elsewhere and
# starts the installed korvane there: it finds its own libveldox.so.
# Usage: install_test.sh <build dir> <libdir relative to the prefix>
source "$(dirname "$0")/common.sh"
build=$1 libdir=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
    || fail "cmake --install: $(cat "$work/install.log")"
for file in bin/korvane "$libdir/libveldox.so" share/applications/korvane.desktop \
            share/icons/hicolor/scalable/apps/korvane.svg share/icons/hicolor/256x256/apps/korvane.png; do
    [ -f "$work/prefix/$file" ] || fail "$file was not installed"
done

# Nothing in the installed program may point back at the build tree.
mv "$work/prefix" "$work/moved"
start_installed_korvane "$work/moved" "$libdir" "$work"
echo "installed korvane runs on its own libveldox.so"
