#!/usr/bin/env bash
# The review window in a real window under Xvfb (with a window manager where
# openbox is installed): `korvane FILE.h5` on a recording of two streams
# with a pause between them and a lost block in the first
# (korvane_review_recording). The window must open alone (no panel), and its
# screenshot is read back (korvane_review_check): each gap a band where the
# time axis puts it, channel 3 drawn on either side and never across. Closing
# the window ends the program with status 0.
#   review_test.sh <korvane> <tools dir> <work dir> [<picture.png>]
# With <picture.png>, the screen (1600x900) is also kept there, reduced to a
# palette PNG, for the docs. The recording, screenshots and the check's
# figures stay in the work dir.
set -euo pipefail

if [ -z "${KORVANE_IN_XVFB:-}" ]; then
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing ('make deps' installs it)"; exit 1; }
  done
  export KORVANE_IN_XVFB=1
  exec bash "$(dirname "$0")/xvfb.sh" 1600x900x24 bash "$0" "$@"
fi

korvane=$1 tools=$2 work=$3 picture=${4:-}
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
rm -rf "$work"
mkdir -p "$work"
# The overview the window builds goes into the work dir's cache, not the user's.
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache VELDOX_SIM_TRACE=$work/trace.txt

source "$(dirname "$0")/window_manager.sh"
pid="" wm=""
fail() {
  echo "FAIL: $*"
  [ -f "$work/korvane.out" ] && sed 's/^/  korvane: /' "$work/korvane.out"
  exit 1
}
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; fi
}
trap cleanup EXIT

until_true() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then fail "the program ended early"; fi
    sleep 0.2
  done
}

if command -v openbox >/dev/null; then
  start_window_manager "$work"
else
  echo "note: no window manager (openbox is not installed); the windows have no frames"
fi

"$tools/korvane_review_recording" "$work/review.h5" || fail "cannot write the recording"

"$korvane" "$work/review.h5" >"$work/korvane.out" 2>&1 &
pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvane: review\.h5$' | head -n 1) \
  || fail "no review window"
# The whole screen, the window manager's title bar included.
top=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
xdotool windowsize "$window" 1600 $((900 - ${top:-0}))
sleep 0.3
xdotool windowmove "$window" 0 "${top:-0}"
if xdotool search --onlyvisible --name '^Korvane$' >/dev/null 2>&1; then fail "the panel opened too"; fi
[ -s "$VELDOX_SIM_TRACE" ] && fail "the device library was called"

# The window may build an overview first (a progress bar, then a redraw):
# the last of a few readings counts.
read_window() {
  timeout 20 import -window root "$work/screen.png" &&
    "$tools/korvane_review_check" "$work/screen.png" "$work/review.h5" 3 >"$work/check.txt" 2>&1
}
sleep 1.5
if ! until_true 30 read_window; then
  cat "$work/check.txt"
  fail "the review window does not show the recording (screenshots in $work)"
fi
cat "$work/check.txt"
if [ -n "$picture" ]; then
  # A palette of 64 colours holds the 16 channels' and the window's greys;
  # no dithering, so the traces and the text stay clean.
  convert "$work/screen.png" +dither -colors 64 -strip "PNG8:$picture"
  echo "$picture: $(identify -format '%wx%h' "$picture"), $(stat -c %s "$picture") bytes"
fi

"$tools/korvane_close_window" "$window" || fail "cannot ask the review window to close"
timeout 60 tail --pid="$pid" -f /dev/null || fail "the program did not end after its window was closed"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS: korvane FILE.h5 shows both streams and each gap where the time axis says"
