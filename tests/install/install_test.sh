#!/bin/bash
# Installs the build into a temporary prefix, moves the prefix elsewhere and
# starts the installed korvane there: it finds its own libveldox.so.
# A library of the same C interface put first on the loader's search path
# takes the simulated one's place.
# Usage: install_test.sh <build dir> <private libdir relative to the prefix> <stand-in library folder>
source "$(dirname "$0")/common.sh"
build=$1 libdir=$2 standin=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
    || fail "cmake --install: $(cat "$work/install.log")"
files=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$files" = "$(installed_files "$libdir")" ] || fail "installed files differ from the expected ones:
$(diff <(installed_files "$libdir") <(echo "$files"))"
check_icon_sizes "$work/prefix"

# Nothing in the installed program may point back at the build tree.
mv "$work/prefix" "$work/moved"
start_installed_korvane "$work/moved" "$libdir" "$work"
echo "installed korvane runs on its own libveldox.so"

[ -f "$standin/libveldox.so" ] || fail "no stand-in library in $standin"
resolved=$(LD_LIBRARY_PATH=$standin ldd "$work/moved/bin/korvane" | awk '$1 == "libveldox.so" { print $3 }')
[ "$(realpath "$resolved")" = "$(realpath "$standin/libveldox.so")" ] \
    || fail "with LD_LIBRARY_PATH=$standin, libveldox.so resolves to '$resolved'"
rm -f "$work/veldox-trace.txt"
(cd "$work" && exec env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
    LD_LIBRARY_PATH="$standin" STANDIN_VELDOX_MARKER="$work/standin-marker.txt" VELDOX_SIM_TRACE="$work/veldox-trace.txt" \
    "$work/moved/bin/korvane") >"$work/standin-output.txt" 2>&1 &
run_until_called $! "$work/standin-marker.txt" GetDevices "$work/standin-output.txt" "korvane on the stand-in library"
grep -q GetDevices "$work/standin-marker.txt" 2>/dev/null || fail "korvane did not call the stand-in library"
[ ! -s "$work/veldox-trace.txt" ] || fail "the simulated library was called although the stand-in came first"
echo "a library of the same C interface on LD_LIBRARY_PATH replaces it"
