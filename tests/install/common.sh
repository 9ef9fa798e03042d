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
        printf '%s\n' bin/korvane bin/korvane-export bin/korvane-record "$1/libveldox.so" share/applications/korvane.desktop \
            share/metainfo/org.korvane.korvane.metainfo.xml share/icons/hicolor/scalable/apps/korvane.svg \
            share/man/man1/korvane.1.gz share/man/man1/korvane-export.1.gz share/man/man1/korvane-record.1.gz \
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

# Waits until <file> holds <pattern> (the program <pid> has called its
# library), lets the program run half a second more, then ends it with
# SIGTERM: it must still be running then and must end as it does on that
# signal, with status 143 (128 + 15). Fails with <output> otherwise.
# Usage: run_until_called <pid> <file> <pattern> <output> <what>
run_until_called() {
    local pid=$1 file=$2 pattern=$3 output=$4 what=$5 tries=0 status
    until grep -q "$pattern" "$file" 2>/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            fail "$what ended with status $? before it called its library: $(cat "$output")"
        fi
        if (( ++tries > 400 )); then
            kill -KILL "$pid"
            fail "$what made no call to its library in 20 s: $(cat "$output")"
        fi
        sleep 0.05
    done
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "$what ended with status $? on its own: $(cat "$output")"; }
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 143 ] || fail "$what ended with status $status on SIGTERM, not 143: $(cat "$output")"
    ! grep -q 'error while loading shared libraries' "$output" || fail "$(cat "$output")"
}

# Starts <root>/bin/korvane on the offscreen platform in a clean environment
# (no LD_LIBRARY_PATH): it must load <root>/<libdir>/libveldox.so through its
# own run-time search path, call it, and keep running until it is told to
# end. Then <root>/bin/korvane-record, found the same way, records 3 blocks.
start_installed_korvane() {
    local root=$1 libdir=$2 scratch=$3
    local program=$root/bin/korvane library=$root/$libdir/libveldox.so
    check_finds_own_library "$program" "$library"

    mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
    local trace=$scratch/veldox-trace.txt output=$scratch/korvane-output.txt
    (cd "$scratch" && exec env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" \
        QT_QPA_PLATFORM=offscreen VELDOX_SIM_TRACE="$trace" "$program") >"$output" 2>&1 &
    run_until_called $! "$trace" GetDevices "$output" "korvane"

    local recorder=$root/bin/korvane-record recording=$scratch/installed.h5
    check_finds_own_library "$recorder" "$library"
    output=$(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" \
        timeout 60 "$recorder" --blocks 3 "$recording" 2>&1) || fail "korvane-record: $output"
    grep -q '^Recorded 3 blocks' <<<"$output" && [ -s "$recording" ] || fail "korvane-record: $output"
}
