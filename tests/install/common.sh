# Shared by the install and package tests.
set -u

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts <root>/bin/korvane on the offscreen platform in a clean environment
# (no LD_LIBRARY_PATH) for a few seconds. It must still be running when the
# time is up, must have loaded <root>/<libdir>/libveldox.so through its own
# run-time search path, and that library must have been called.
start_installed_korvane() {
    local root=$1 libdir=$2 scratch=$3
    local program=$root/bin/korvane library=$root/$libdir/libveldox.so
    [ -x "$program" ] || fail "$program is missing"
    [ -f "$library" ] || fail "$library is missing"

    readelf -d "$program" | grep -q 'RUNPATH.*\$ORIGIN' \
        || fail "korvane's run-time search path is not relative to it: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"

    local resolved
    resolved=$(env -u LD_LIBRARY_PATH ldd "$program" | awk '$1 == "libveldox.so" { print $3 }')
    [ -n "$resolved" ] && [ "$(realpath "$resolved")" = "$(realpath "$library")" ] \
        || fail "libveldox.so resolves to '$resolved', not $library: $(env -u LD_LIBRARY_PATH ldd "$program")"

    mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
    local trace=$scratch/veldox-trace.txt output=$scratch/korvane-output.txt status
    (cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" \
        QT_QPA_PLATFORM=offscreen VELDOX_SIM_TRACE="$trace" \
        timeout 5 "$program") >"$output" 2>&1
    status=$?
    [ "$status" -eq 124 ] || fail "korvane ended with status $status before its time was up: $(cat "$output")"
    ! grep -q 'error while loading shared libraries' "$output" || fail "$(cat "$output")"
    grep -q 'GetDevices' "$trace" 2>/dev/null || fail "korvane did not call the installed libveldox.so (no GetDevices in its trace)"
}
