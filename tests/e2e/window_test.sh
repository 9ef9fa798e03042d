#!/usr/bin/env bash
# The real program in a real window under Xvfb, driven by mouse clicks on the
# controls' positions, read back through screenshots and the simulated
# library's trace file.
#   window_test.sh <scenario> <korvane> <tools dir> <work dir>
#   start-end  "Standard Start Sequence", blocks on screen, "End Sequence",
#              close: the calls in the trace, dots and log lines on screen
#   no-board   VELDOX_SIM_BOARDS=0: "No devices found." and a disabled
#              control column that takes no click, but HotPlugButton
#              looks again; closing calls nothing
#   sigterm    SIGTERM while streaming: the stream is ended before the
#              program exits with status 143
# Screenshots and the trace stay in the work dir.
set -euo pipefail

if [ -z "${KORVANE_IN_XVFB:-}" ]; then
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing ('make deps' installs it)"; exit 1; }
  done
  export KORVANE_IN_XVFB=1
  exec bash "$(dirname "$0")/xvfb.sh" 1280x1024x24 bash "$0" "$@"
fi

scenario=$1 korvane=$2 tools=$3 work=$4
# An AddressSanitizer build checks for leaks at exit: skip the library's own.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
rm -rf "$work"
mkdir -p "$work"
export VELDOX_SIM_TRACE=$work/trace.txt
export QT_QPA_PLATFORM=xcb
# The window's remembered size and place stay in the work dir: the clicks'
# coordinates are those of a first run, and the user's settings are theirs.
export XDG_CONFIG_HOME=$work/config

# Window coordinates of what is clicked and read. Without a window manager
# the window has no frame: (0,0) is the top left of the form's client area.
start_button=(97 20)
hot_plug_button=(45 52)
end_button=(96 486)
start_caption=(20 12 154 17)  # inside "Standard Start Sequence"
paint_area=(265 0 436 764)
log_list=(12 594 150 169)  # the text column, without the scroll bar

pid=""
wid=""
fail() {
  echo "FAIL: $*"
  [ -f "$work/korvane.out" ] && sed 's/^/  korvane: /' "$work/korvane.out"
  exit 1
}
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

# until_true <seconds> <command...>: runs the command until it succeeds.
until_true() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then fail "the program ended early"; fi
    sleep 0.2
  done
}

check() { "$tools/korvane_screen_check" "$@"; }
shot() { timeout 20 import -window "$wid" "$work/$1.png"; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
caption_ink() { shot window && check ink "$work/window.png" "${start_caption[@]}"; }
caption_drawn() { [ "$(caption_ink)" -lt 200 ]; }
plot_shown() { shot window && check plot "$work/window.png" "${paint_area[@]}"; }
traced() { grep -qF -- "$1" "$VELDOX_SIM_TRACE"; }
looked_again() { [ "$(grep -c '^GetDevices()' "$VELDOX_SIM_TRACE")" -eq 2 ]; }
log_shows() { shot window && check lines "$work/window.png" "${log_list[@]}" "$1"; }

start_korvane() {
  "$korvane" >"$work/korvane.out" 2>&1 &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvane$' | head -n 1) || fail "no window"
  until_true 60 caption_drawn || fail "the window was never drawn"
}

# Closes the window as a window manager's close button does and expects a
# clean exit.
close_korvane() {
  "$tools/korvane_close_window" "$wid" || fail "cannot ask the window to close"
  local end=$((SECONDS + 60))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || fail "the program did not end after its window was closed"
    sleep 0.2
  done
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

expect_trace() {
  if ! diff -u <(printf '%s\n' "$@") "$VELDOX_SIM_TRACE" >"$work/trace.diff"; then
    cat "$work/trace.diff"
    fail "unexpected library calls"
  fi
}

case "$scenario" in
start-end)
  start_korvane
  click "${start_button[@]}"
  until_true 60 traced "ADC_BulkContinuousCallbackStartClocked(" || fail "the start sequence made no start call"
  until_true 60 plot_shown || { check plot "$work/window.png" "${paint_area[@]}"; fail "no block on screen"; }
  cp "$work/window.png" "$work/streaming.png"
  click "${end_button[@]}"
  until_true 60 traced "CTR_StartOutputFreq(0, 0, 0)" || fail "End Sequence did not stop the clock"
  # The last block stays on screen; the log shows its newest lines.
  until_true 10 plot_shown || { check plot "$work/window.png" "${paint_area[@]}"; fail "the plot is gone after End Sequence"; }
  check lines "$work/window.png" "${log_list[@]}" 12 || fail "the log shows too few lines"
  close_korvane
  closes=()
  for board in $(seq 1 15); do closes+=("VELDOX_CloseDevice($board) = 1167"); done
  expect_trace \
    "GetDevices() = 1" \
    "VELDOX_CloseDevice(0) = 0" "${closes[@]}" \
    "GetDevices() = 1" \
    'ADC_SetCal(0, ":1TO1:") = 0' \
    "ADC_SetConfig(0, [01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00 15 F0 00 00], 21) = 0" \
    "VELDOX_ClearFIFO(0, 5) = 0" \
    "GenericVendorWrite(0, 0x38, 0x0, 0x0, 0, []) = 0" \
    "ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, callback, 10000) = 0" \
    "ADC_BulkContinuousEnd(0, &) = 0" \
    "CTR_StartOutputFreq(0, 0, 0) = 0" \
    "ADC_BulkContinuousEnd(0, &) = 0"
  ;;
no-board)
  export VELDOX_SIM_BOARDS=0
  start_korvane
  # Enabled captions are drawn black; these are greyed out.
  ink=$(caption_ink)
  [ "$ink" -gt 100 ] || fail "the start button's caption is not greyed out (darkest grey $ink)"
  check lines "$work/window.png" "${log_list[@]}" 1 || fail "the log shows no line"
  click "${start_button[@]}"
  click "${end_button[@]}"
  # The clicks reach no handler; give them the time a handler would need.
  sleep 1
  # HotPlugButton still looks for boards.
  click "${hot_plug_button[@]}"
  until_true 10 looked_again || fail "HotPlugButton did not look for boards again"
  until_true 10 log_shows 3 || fail "the log does not show HotPlugButton's lines"
  close_korvane
  # No board was found: closing has nothing to end.
  closes=()
  for board in $(seq 0 15); do closes+=("VELDOX_CloseDevice($board) = 1167"); done
  expect_trace "GetDevices() = 0" "${closes[@]}" "GetDevices() = 0"
  ;;
sigterm)
  start_korvane
  click "${start_button[@]}"
  until_true 60 plot_shown || { check plot "$work/window.png" "${paint_area[@]}"; fail "no block on screen"; }
  kill -TERM "$pid"
  status=0
  timeout 60 tail --pid="$pid" -f /dev/null || fail "the program did not end after SIGTERM"
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 143 ] || fail "the program ended with status $status, not 143"
  [ "$(tail -n 1 "$VELDOX_SIM_TRACE")" = "ADC_BulkContinuousEnd(0, &) = 0" ] \
    || fail "the last call was not the end of the stream: $(tail -n 3 "$VELDOX_SIM_TRACE")"
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac
echo "PASS: $scenario"
