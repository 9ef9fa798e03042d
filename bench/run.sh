#!/usr/bin/env bash
# Runs the benchmarks built in the build directory $1 (default: build) and
# prints, for each comparison, the medians and their ratio against the target.
# Raw results go to $1/bench-results/ (console text and JSON per program).
#
#   KORVANE_BENCH_REPETITIONS  repetitions of each micro-benchmark (default 10)
#   KORVANE_PEERS_REPETITIONS  repetitions of the peers comparison (default 3:
#                              its polyline takes half a minute a repetition)
#   KORVANE_BENCH_QUICK=1      short streams in the end-to-end runs (trial)
#   KORVANE_BENCH_ONLY="handoff plot"  run only these programs
#   KORVANE_BENCH_BEFORE=<commit>      the commit the side-by-side run compares
#                              the panel with (default: the one before the
#                              redesign of the live path); "none" skips it
set -euo pipefail

build=${1:-build}
repetitions=${KORVANE_BENCH_REPETITIONS:-10}
programs=${KORVANE_BENCH_ONLY:-handoff plot startup record channels review peers e2e compare channels_window}
out="$build/bench-results"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# The last commit before the live path was redesigned (ba83e92).
before_commit=${KORVANE_BENCH_BEFORE:-7fcaf12f4f88b98cb1eb78f319e30270c9734a2b}

# The panel of another commit, built once into $build/bench-before/<commit>
# (only the program and the simulated library) from `git archive`, so the
# side-by-side run can start it beside this build's.
build_before() {
  local commit dir
  commit=$(git -C "$source_dir" rev-parse --verify --quiet "$before_commit^{commit}") || {
    echo "== compare: commit $before_commit not found; the run goes on without it" >&2; return 1; }
  dir="$build/bench-before/$commit"
  if [ ! -x "$dir/build/korvane" ]; then
    echo "== compare: building korvane at ${commit:0:7} in $dir"
    rm -rf "$dir" && mkdir -p "$dir/src"
    git -C "$source_dir" archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$dir/configure.log" &&
      cmake --build "$dir/build" -j2 --target korvane > "$dir/build.log" || {
        echo "== compare: the build at ${commit:0:7} failed (see $dir/*.log)" >&2; return 1; }
  fi
  export KORVANE_BENCH_BEFORE_PROGRAM="$(cd "$dir/build" && pwd)/korvane"
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
     "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo); load average $(cut -d' ' -f1-3 /proc/loadavg)"

for program in $programs; do
  binary="$build/bench/korvane_bench_$program"
  if [ ! -x "$binary" ]; then
    echo "== $program: $binary was not built (see the CMake configure output)"
    continue
  fi
  if [ "$program" = compare ] && [ "$before_commit" != none ]; then
    build_before || true
  fi
  echo "== $program"
  options=(--benchmark_out="$out/$program.json" --benchmark_out_format=json)
  # Repetitions run in random order, so a burst of load elsewhere on the
  # machine falls on every variant alike; the summary uses their medians.
  # The end-to-end streams set their own repetitions; the side-by-side runs
  # too, interleaved the same way.
  case "$program" in
    e2e) options+=(--benchmark_enable_random_interleaving=true) ;;
    compare) options+=(--benchmark_enable_random_interleaving=true) ;;
    # Its own pairs, alternating, one iteration a platform.
    channels_window) ;;
    peers) options+=(--benchmark_repetitions="${KORVANE_PEERS_REPETITIONS:-3}" --benchmark_enable_random_interleaving=true
                     --benchmark_report_aggregates_only=true) ;;
    *) options+=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
                 --benchmark_report_aggregates_only=true) ;;
  esac
  "$binary" "${options[@]}" 2> >(grep -v -e 'does not support propagateSizeHints' -e 'XDG_RUNTIME_DIR not set' >&2) | tee "$out/$program.txt"
done
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
