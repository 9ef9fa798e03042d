#!/usr/bin/env bash
# The README's picture: the real korvane window under Xvfb, streaming from
# the simulated board after "Standard Start Sequence", reduced to a small
# palette PNG. `make screenshot` runs it.
#   screenshot.sh <korvane> <output png>
set -euo pipefail

if [ -z "${KORVANE_IN_XVFB:-}" ]; then
  for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing ('make deps' installs it)"; exit 1; }
  done
  export KORVANE_IN_XVFB=1
  exec bash "$(dirname "$0")/xvfb.sh" 1280x1024x24 bash "$0" "$@"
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

# Where "Standard Start Sequence" is in the window (as in window_test.sh).
start_button=(97 20)

# Settings of its own: the picture shows the window as it first opens, not
# as the user's last run left it.
export VELDOX_SIM_TRACE=$work/trace.txt QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config
"$korvane" >"$work/korvane.out" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvane' | head -n 1) || fail "no window"
sleep 1  # the first paint
xdotool mousemove --window "$wid" "${start_button[@]}" click 1

# Streaming once the start call succeeded; a second later the plot and the
# column of values show a block.
for _ in $(seq 1 300); do
  grep -q '^ADC_BulkContinuousCallbackStartClocked(.* = 0$' "$VELDOX_SIM_TRACE" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.2
done
grep -q '^ADC_BulkContinuousCallbackStartClocked(.* = 0$' "$VELDOX_SIM_TRACE" || fail "the stream did not start"
sleep 1.5

timeout 20 import -window "$wid" "$work/window.png"
# A palette of 64 colours holds the plot's 16 and the panel's greys; no
# dithering, so the dots and the text stay clean.
convert "$work/window.png" +dither -colors 64 -strip "PNG8:$output"
echo "$output: $(identify -format '%wx%h' "$output"), $(stat -c %s "$output") bytes"
