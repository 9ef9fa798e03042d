#!/bin/bash
# `make run` looks for a display before it installs or builds anything.
# Without one (no DISPLAY, or one that nothing answers: a stale local number,
# a closed `ssh -X` forward) it prints one line within 2 s and stops, leaving
# no build folder. With a live X server it goes on to the build (checked with
# `make -n`, which builds nothing).
# Usage: run_display_test.sh <source dir>
source "$(dirname "$0")/common.sh"
source_dir=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A display number nothing serves, locally or on TCP.
free=0
for number in $(seq 900 999); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && ! ss -ltn | grep -q ":$((6000 + number)) "; then
        free=$number
        break
    fi
done
[ "$free" -ne 0 ] || fail "no free display number"

# make_run <DISPLAY value> [make option]: runs `make run` from the source
# folder in a clean environment, building into $work/build.
make_run() {
    local display=$1
    shift
    (cd "$source_dir" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" ${display:+DISPLAY=$display} \
        make --no-print-directory "$@" run BUILD="$work/build") 2>&1
}

for display in "" ":$free" "unix:$free.0" "localhost:$free.0"; do
    start=$(date +%s%N)
    output=$(make_run "$display")
    status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    case_name="DISPLAY='$display'"
    [ "$status" -ne 0 ] || fail "$case_name: make run succeeded"
    [ "$(wc -l <<<"$output")" -eq 1 ] || fail "$case_name: more than one line:
$output"
    grep -q 'No display' <<<"$output" || fail "$case_name: $output"
    [ ! -e "$work/build" ] || fail "$case_name: a build folder was made"
    [ "$elapsed_ms" -lt 2000 ] || fail "$case_name: took $elapsed_ms ms"
    echo "$case_name: one line in $elapsed_ms ms"
done

# A live display: the check lets make go on to the packages and the build.
export source_dir work
output=$(bash "$(dirname "$0")/../e2e/xvfb.sh" 640x480x24 bash -c "$(declare -f make_run); "'make_run "$DISPLAY" -n' \
    2>&1) || fail "with a display, make -n run failed: $output"
grep -q 'No display' <<<"$output" && fail "with a display, make run still found none: $output"
grep -q -- "--target korvane" <<<"$output" || fail "with a display, make run would not build the panel: $output"
echo "with a display it goes on to build the panel"
