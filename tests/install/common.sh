# Shared by the install and package tests.
set -u

fail() { echo "FAIL: $*" >&2; exit 1; }

icon_sizes="16 22 24 32 48 64 128 256"

# The files of an install, relative to its prefix, sorted: the programs,
# their private library, the desktop entry, the AppStream metadata, the icons, the
# manual page, the copyright file and the changelog.
# Usage: installed_files <libdir relative to the prefix>
installed_files() {
    {
        printf '%s\n' bin/korvane bin/korvane-record "$1/libveldox.so" share/applications/korvane.desktop \
            share/metainfo/org.korvane.korvane.metainfo.xml share/icons/hicolor/scalable/apps/korvane.svg \
            share/man/man1/korvane.1.gz share/man/man1/korvane-record.1.gz \
            share/doc/korvane/copyright share/doc/korvane/changelog.gz
        for size in $icon_sizes; do echo "share/icons/hicolor/${size}x${size}/apps/korvane.png"; done
    } | sort
}

# Every icon under <root> is a PNG of the size its folder names.
check_icon_sizes() {
    local root=$1 size icon
    for size in $icon_sizes; do
        icon=$root/share/icons/hicolor/${size}x${size}/apps/korvane.png
        file "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
    done
}

# <program> has a run-time search path relative to itself, and through it
# (no LD_LIBRARY_PATH) libveldox.so resolves to <library>.
check_finds_own_library() {
    local program=$1 library=$2 resolved
    [ -x "$program" ] || fail "$program is missing"
    [ -f "$library" ] || fail "$library is missing"
    readelf -d "$program" | grep -q 'RUNPATH.*\$ORIGIN' \
        || fail "$program: run-time search path not relative to it: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
    resolved=$(env -u LD_LIBRARY_PATH ldd "$program" | awk '$1 == "libveldox.so" { print $3 }')
    [ -n "$resolved" ] && [ "$(realpath "$resolved")" = "$(realpath "$library")" ] \
        || fail "$program: libveldox.so resolves to '$resolved', not $library: $(env -u LD_LIBRARY_PATH ldd "$program")"
}

# Starts <root>/bin/korvane on the offscreen platform in a clean environment
# (no LD_LIBRARY_PATH) for a few seconds. It must still be running when the
# time is up, must have loaded <root>/<libdir>/libveldox.so through its own
# run-time search path, and that library must have been called. Then
# <root>/bin/korvane-record, found the same way, records 3 blocks.
start_installed_korvane() {
    local root=$1 libdir=$2 scratch=$3
    local program=$root/bin/korvane library=$root/$libdir/libveldox.so
    check_finds_own_library "$program" "$library"

    mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
    local trace=$scratch/veldox-trace.txt output=$scratch/korvane-output.txt status
    (cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" \
        QT_QPA_PLATFORM=offscreen VELDOX_SIM_TRACE="$trace" \
        timeout 5 "$program") >"$output" 2>&1
    status=$?
    [ "$status" -eq 124 ] || fail "korvane ended with status $status before its time was up: $(cat "$output")"
    ! grep -q 'error while loading shared libraries' "$output" || fail "$(cat "$output")"
    grep -q 'GetDevices' "$trace" 2>/dev/null || fail "korvane did not call the installed libveldox.so (no GetDevices in its trace)"

    local recorder=$root/bin/korvane-record recording=$scratch/installed.h5
    check_finds_own_library "$recorder" "$library"
    output=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" \
        timeout 60 "$recorder" --blocks 3 "$recording" 2>&1) || fail "korvane-record: $output"
    grep -q '^Recorded 3 blocks' <<<"$output" && [ -s "$recording" ] || fail "korvane-record: $output"
}
