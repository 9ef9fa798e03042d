#!/usr/bin/env bash
# Builds the fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) in
# its own build folder and runs it over the seed corpus.
#   FUZZ_SECONDS  how long to run (default 60)
#   FUZZ_RUNS     stop after this many inputs instead
#   FUZZ_SEED     libFuzzer's random seed (default: chosen by libFuzzer)
#   FUZZ_BUILD    build folder (default build-fuzz)
# New inputs go to <build>/fuzz-corpus, a crashing input to <build>/fuzz-artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"${JOBS:-2}" --target korvane_fuzz
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
args=(-max_len=256 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/")
if [ -n "${FUZZ_RUNS:-}" ]; then
  args+=(-runs="$FUZZ_RUNS")
else
  args+=(-max_total_time="${FUZZ_SECONDS:-60}")
fi
if [ -n "${FUZZ_SEED:-}" ]; then
  args+=(-seed="$FUZZ_SEED")
fi
"$build/fuzz/korvane_fuzz" "${args[@]}" "$build/fuzz-corpus" fuzz/corpus
