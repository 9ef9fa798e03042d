#!/usr/bin/env bash
# The long lossless run of korvane-record: records BLOCKS blocks of
# BLOCK_BYTES bytes at the board's top rate (62,500 Hz x 16 channels,
# 1,000,000 samples a second) from the simulated board, samples the
# process's resident memory and the writer thread's CPU time every 10 s, then
# checks every word of the file against what the board synthesises
# (korvane_record_verify) and that no block number is missing.
#
# Usage: bench/record_lossless.sh <build dir> [BLOCKS] [BLOCK_BYTES] [FILE]
# Defaults: 1,000,000 blocks of 1,024 bytes (8.5 minutes, 1 GB) into
# /tmp/korvane-lossless.h5, removed at the end.
set -euo pipefail

build=${1:-build}
blocks=${2:-1000000}
block_bytes=${3:-1024}
file=${4:-/tmp/korvane-lossless.h5}
recorder=$build/tools/korvane-record
verify=$build/tests/record/korvane_record_verify
ticks=$(getconf CLK_TCK)

for program in "$recorder" "$verify"; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 2; }
done
trap 'rm -f "$file"' EXIT

elapsed() { awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }'; }
# utime + stime of a thread (or of the whole process), in seconds.
thread_cpu() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "$1/stat"; }

echo "korvane-record: $blocks blocks of $block_bytes bytes at 62500 Hz into $file"
start=$(date +%s.%N)
"$recorder" --rate 62500 --block-bytes "$block_bytes" --blocks "$blocks" "$file" </dev/null &
pid=$!
printf '%8s %8s %14s %15s\n' "seconds" "RSS MB" "writer CPU s" "process CPU s"
writer_cpu=0 sampled=0
while kill -0 "$pid" 2>/dev/null; do
  sleep 10
  writer=$(grep -lx korvane-writer /proc/$pid/task/*/comm 2>/dev/null | head -n1 || true)
  rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && [ -n "$writer" ] || continue
  writer_cpu=$(thread_cpu "$(dirname "$writer")" 2>/dev/null || echo "$writer_cpu")
  sampled=$(elapsed)
  printf '%8s %8s %14s %15s\n' "$sampled" "$rss" "$writer_cpu" "$(thread_cpu "/proc/$pid" 2>/dev/null || true)"
done
status=0
wait "$pid" || status=$?
echo "korvane-record: exit status $status after $(elapsed) s; the file $(du -m "$file" | cut -f1) MB"
awk -v c="$writer_cpu" -v s="$sampled" 'BEGIN { if (s > 0) printf "writer thread: %.2f%% of a core over the first %.0f s\n", 100 * c / s, s }'
"$verify" "$file"
