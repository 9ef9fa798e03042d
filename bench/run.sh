#!/usr/bin/env bash
# Runs the benchmarks built in the build directory $1 (default: build) and
# prints, for each comparison, the medians and their ratio against the target.
# Raw results go to $1/bench-results/ (console text and JSON per program).
#
#   KORVANE_BENCH_REPETITIONS  repetitions of each micro-benchmark (default 10)
#   KORVANE_BENCH_QUICK=1      short streams in the end-to-end run (trial)
#   KORVANE_BENCH_ONLY="handoff plot"  run only these programs
set -euo pipefail

build=${1:-build}
repetitions=${KORVANE_BENCH_REPETITIONS:-10}
programs=${KORVANE_BENCH_ONLY:-handoff plot startup e2e}
out="$build/bench-results"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
     "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo); load average $(cut -d' ' -f1-3 /proc/loadavg)"

for program in $programs; do
  binary="$build/bench/korvane_bench_$program"
  if [ ! -x "$binary" ]; then
    echo "== $program: $binary was not built (see the CMake configure output)"
    continue
  fi
  echo "== $program"
  options=(--benchmark_out="$out/$program.json" --benchmark_out_format=json)
  # Repetitions run in random order, so a burst of load elsewhere on the
  # machine falls on every variant alike; the summary uses their medians.
  # The end-to-end streams set their own repetitions.
  if [ "$program" != e2e ]; then
    options+=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
              --benchmark_report_aggregates_only=true)
  fi
  "$binary" "${options[@]}" 2> >(grep -v -e 'does not support propagateSizeHints' -e 'XDG_RUNTIME_DIR not set' >&2) | tee "$out/$program.txt"
done
