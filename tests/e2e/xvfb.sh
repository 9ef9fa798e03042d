#!/usr/bin/env bash
# Runs a command with an X server of its own, as `xvfb-run -a` would, but
# with a display number the server chose itself (-displayfd): Xvfb takes a
# number only when it can hold every socket of it, so tests started at the
# same moment (in two ctest runs, or beside a benchmark's server) never
# share one. xvfb-run -a takes the first number without a lock file; a
# second server started on the same number at the same moment takes the
# first one's clients until it gives up, and a window manager left on that
# server leaves the test's windows unmapped ("no window" after a minute).
#   xvfb.sh <WxHxD> <command> [<argument>...]
# Local clients with the cookie only (-nolisten tcp; the server takes every
# cookie of its authority file, whatever display it is listed under, and the
# clients find it under the number chosen); the server is ended and waited
# for when the command ends, and the command's status is the script's.
set -u

screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-xvfb.XXXXXX")
export XAUTHORITY=$dir/Xauthority
cookie=$(mcookie)
xauth add :0 . "$cookie" 2>/dev/null
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/display" >"$dir/xvfb.out" 2>&1 &
server=$!
end_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap end_server EXIT

# The server writes its number once it accepts connections.
for _ in $(seq 300); do
  grep -q '^[0-9][0-9]*$' "$dir/display" && break
  kill -0 "$server" 2>/dev/null || { echo "FAIL: Xvfb did not start: $(cat "$dir/xvfb.out")"; exit 1; }
  sleep 0.1
done
number=$(head -n 1 "$dir/display")
[ -n "$number" ] || { echo "FAIL: Xvfb named no display in 30 s: $(cat "$dir/xvfb.out")"; exit 1; }
xauth add ":$number" . "$cookie"
DISPLAY=:$number "$@"
