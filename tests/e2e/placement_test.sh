#!/usr/bin/env bash
# Every window of the program inside a small screen and at scale 2, under
# Xvfb with a window manager: `korvane --channels` (the panel and the
# Channels window) and `korvane FILE.h5` (a review window), each with no
# remembered place, on a 1366 x 768 screen at scale 1 and a 1920 x 1080
# screen at QT_SCALE_FACTOR=2. Each window, its frame included, must lie
# within the screen.
#   placement_test.sh <korvane> <tools dir> <work dir>
set -euo pipefail

korvane=$1 tools=$2 work=$3

if [ -z "${KORVANE_SCREEN:-}" ]; then
  for tool in Xvfb xdotool xprop xwininfo openbox; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing ('make deps' installs it)"; exit 1; }
  done
  rm -rf "$work"
  mkdir -p "$work"
  "$tools/korvane_review_recording" "$work/review.h5" || { echo "FAIL: cannot write the recording"; exit 1; }
  for screen in 1366x768:1 1920x1080:2; do
    KORVANE_SCREEN=$screen bash "$(dirname "$0")/xvfb.sh" "${screen%%:*}x24" bash "$0" "$@" || exit 1
  done
  echo "every window within both screens"
  exit 0
fi

size=${KORVANE_SCREEN%%:*} scale=${KORVANE_SCREEN##*:}
screen_width=${size%%x*} screen_height=${size##*x}
run=$work/$size
mkdir -p "$run"
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale XDG_CONFIG_HOME=$run/config XDG_CACHE_HOME=$run/cache
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

source "$(dirname "$0")/window_manager.sh"
pids=() wm=""
fail() {
  echo "FAIL ($size at scale $scale): $*"
  for out in "$run"/*.out; do [ -f "$out" ] && sed "s/^/  $(basename "$out"): /" "$out"; done
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; fi
}
trap cleanup EXIT

start_window_manager "$run"

"$korvane" --channels >"$run/channels.out" 2>&1 &
pids+=($!)
"$korvane" "$work/review.h5" >"$run/review.out" 2>&1 &
pids+=($!)

# A window's frame within the screen: its outer rectangle from its place on
# the root window and the frame's extents.
within() {
  local name=$1 id geometry x y width height extents left right top bottom
  id=$(timeout 60 xdotool search --sync --onlyvisible --name "$name" | head -n 1) || fail "no window $name"
  sleep 1  # the window manager places it and the program may fit it again
  geometry=$(xwininfo -id "$id")
  x=$(sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\).*/\1/p' <<<"$geometry")
  y=$(sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\).*/\1/p' <<<"$geometry")
  width=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$geometry")
  height=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$geometry")
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  echo "$name: ${width}x${height} at $x,$y, frame $left,$right,$top,$bottom on ${screen_width}x${screen_height}"
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] &&
    [ $((x + width + right)) -le "$screen_width" ] && [ $((y + height + bottom)) -le "$screen_height" ] ||
    fail "$name is not within the screen"
}
within '^Korvane$'
within '^Korvane: channels$'
within '^Korvane: review\.h5$'
