#!/usr/bin/env bash
# The README's picture of the Channels window: the real window under Xvfb,
# opened with --channels, streaming the simulated board's 16 synthetic
# signals at 62500 Hz after "Standard Start Sequence", a 10-ms span, reduced
# to a small palette PNG.
#   channels_screenshot.sh <korvane> <output png>
set -euo pipefail

if [ -z "${KORVANE_IN_XVFB:-}" ]; then
  for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing ('make deps' installs it)"; exit 1; }
  done
  export KORVANE_IN_XVFB=1
  exec bash "$(dirname "$0")/xvfb.sh" 1920x1080x24 bash "$0" "$@"
fi

korvane=$1 output=$2
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/korvane.out" ] && sed 's/^/  korvane: /' "$work/korvane.out"; exit 1; }

# Window coordinates in the panel (as in window_test.sh) and in the Channels
# window as it first opens.
start_button=(97 20)
rate_box=(76 540)
span_box=(85 21)

# Settings of its own: the windows as they first open, not as the user's
# last run left them.
export VELDOX_SIM_TRACE=$work/trace.txt QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config
"$korvane" --channels >"$work/korvane.out" 2>&1 &
pid=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvane$' | head -n 1) || fail "no panel"
channels=$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvane: channels$' | head -n 1) \
  || fail "no Channels window"
# Side by side, so the clicks reach the window they are meant for.
xdotool windowmove "$main" 0 0 windowmove "$channels" 760 0
sleep 1  # the first paint

# The top rate, so that 10 ms holds 625 samples of each channel.
xdotool mousemove --window "$main" "${rate_box[@]}" click 1 key ctrl+a type 62500
xdotool mousemove --window "$main" "${start_button[@]}" click 1
for _ in $(seq 1 300); do
  grep -q '^ADC_BulkContinuousCallbackStartClocked(.* = 0$' "$VELDOX_SIM_TRACE" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.2
done
grep -q '^ADC_BulkContinuousCallbackStartClocked(.*, 62500) = 0$' "$VELDOX_SIM_TRACE" \
  || fail "the stream did not start at 62500 Hz"

# Span: the list's second entry, 10 ms.
xdotool mousemove --window "$channels" "${span_box[@]}" click 1
sleep 0.5
xdotool key Up Up Up Up Up Up Up Down Return
sleep 1.5

timeout 20 import -window "$channels" "$work/channels.png"
# A palette of 64 colours holds the 16 channels' and the window's greys; no
# dithering, so the traces and the text stay clean.
convert "$work/channels.png" +dither -colors 64 -strip "PNG8:$output"
echo "$output: $(identify -format '%wx%h' "$output"), $(stat -c %s "$output") bytes"
