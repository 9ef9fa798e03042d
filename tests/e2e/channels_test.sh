#!/usr/bin/env bash
# The Channels window in a real window under Xvfb (with a window manager
# where openbox is installed), on the simulated board replaying a recording
# of a known sine: channel 3 swings 2.5 V around +1 V at 5 Hz, the other
# channels hold levels of their own. "Standard Start Sequence" is clicked as
# a user would; the window opened by --channels is then read back from its
# screenshot (korvane_channels_check): the sine's highest and lowest pixels
# sit where the value axis says +3.5 V and -1.5 V, a period spans the pixels
# the time axis gives 0.2 s, and each level lies on its row.
#   channels_test.sh <korvane> <tools dir> <work dir>
# The recording, screenshots and the check's figures stay in the work dir.
set -euo pipefail

if [ -z "${KORVANE_IN_XVFB:-}" ]; then
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing ('make deps' installs it)"; exit 1; }
  done
  export KORVANE_IN_XVFB=1
  # Wide enough for the panel and the Channels window side by side.
  exec bash "$(dirname "$0")/xvfb.sh" 1920x1080x24 bash "$0" "$@"
fi

korvane=$1 tools=$2 work=$3
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
rm -rf "$work"
mkdir -p "$work"
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config VELDOX_SIM_TRACE=$work/trace.txt

# Where "Standard Start Sequence" is in the panel (as in window_test.sh).
start_button=(97 20)
start_caption=(20 12 154 17)
# The signal: channel 3, 1 V + 2.5 V sin(2 pi 5 Hz t), so from -1.5 to
# +3.5 V; the other channels' levels, clear of its extremes and its middle.
channel=3 offset=1 amplitude=2.5 hz=5 high=3.5 low=-1.5
levels=(0=-1.25 1=-0.95 2=-0.65 4=-0.35 5=-0.05 6=0.25 7=0.55 8=1.45 9=1.75 10=2.05 11=2.35 12=2.65
        13=2.95 14=3.2 15=-1.2)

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

"$tools/korvane_sine_recording" "$work/sine.h5" $channel $offset $amplitude $hz "${levels[@]}" \
  || fail "cannot write the recording"
export VELDOX_SIM_REPLAY=$work/sine.h5

"$korvane" --channels >"$work/korvane.out" 2>&1 &
pid=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvane$' | head -n 1) || fail "no panel"
channels=$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvane: channels$' | head -n 1) \
  || fail "no Channels window"
# Side by side, so the click on the panel reaches it.
xdotool windowmove "$main" 0 0 windowmove "$channels" 760 0
caption_drawn() {
  timeout 20 import -window "$main" "$work/panel.png" &&
    [ "$("$tools/korvane_screen_check" ink "$work/panel.png" "${start_caption[@]}")" -lt 200 ]
}
until_true 60 caption_drawn || fail "the panel was never drawn"
xdotool mousemove --window "$main" "${start_button[@]}" click 1
until_true 60 grep -q '^ADC_BulkContinuousCallbackStartClocked(.* = 0$' "$VELDOX_SIM_TRACE" \
  || fail "the start sequence did not start a stream"
grep -q "VELDOX_SIM_REPLAY" "$work/korvane.out" && fail "the recording was not replayed"

# The trace fills the 1-s span a second after the start; the window drains
# 27 times a second, so a reading may catch it mid-update: the last of a few
# tries counts.
read_window() {
  timeout 20 import -window "$channels" "$work/channels.png" &&
    "$tools/korvane_channels_check" "$work/channels.png" $channel $high $low $hz "${levels[@]}" >"$work/check.txt" 2>&1
}
sleep 1.5
if ! until_true 20 read_window; then
  timeout 20 import -window root "$work/screen.png" || true
  cat "$work/check.txt"
  fail "the Channels window does not show the sine (screenshots in $work)"
fi
cat "$work/check.txt"

# The panel closed while the Channels window is open: the program ends (the
# stream with it), and the Channels window does not keep it running.
"$tools/korvane_close_window" "$main" || fail "cannot ask the panel to close"
timeout 60 tail --pid="$pid" -f /dev/null || fail "the program did not end after its window was closed"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS: the Channels window shows the replayed sine where its axes say"
