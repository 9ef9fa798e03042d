# Sourced by the window tests: openbox on the test's X server.
#
# start_window_manager <work dir>: starts openbox, sets wm to its pid, and
# returns once openbox has finished starting, or fails (with fail) when it
# ends or takes 30 s. Its _NET_SUPPORTING_WM_CHECK is no such sign: openbox
# sets it before it manages windows, and a window mapped in between (a
# machine busy with a build or another test slows the start) was left
# unmapped for good, the test failing with "no window" a minute later.
# Openbox runs its --startup command once it manages windows.
start_window_manager() {
  local work=$1 end=$((SECONDS + 30))
  rm -f "$work/openbox.ready"
  openbox --sm-disable --startup "touch $work/openbox.ready" >"$work/openbox.out" 2>&1 &
  wm=$!
  until [ -e "$work/openbox.ready" ]; do
    kill -0 "$wm" 2>/dev/null || fail "openbox ended as it started: $(cat "$work/openbox.out")"
    [ "$SECONDS" -lt "$end" ] || fail "openbox did not finish starting in 30 s: $(cat "$work/openbox.out")"
    sleep 0.1
  done
}
