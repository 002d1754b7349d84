#!/usr/bin/env bash
# Runs every libFuzzer target for the given number of seconds each (default 300).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shopt -s nullglob
for fuzzer in "$root"/build/fuzz/fuzz/*_fuzz; do
  corpus="$root/build/fuzz-corpus/$(basename "$fuzzer")"
  mkdir -p "$corpus"
  echo "fuzz: $(basename "$fuzzer") for ${seconds}s" >&2
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "$corpus" >"$corpus.log" 2>&1 || { tail -50 "$corpus.log" >&2; exit 1; }
done
