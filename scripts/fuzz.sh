#!/usr/bin/env bash
# Runs libFuzzer targets for the given number of seconds each (default 300):
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (all targets when none is named)
# Each starts from the seed corpus kept in fuzz/corpus/TARGET (made from our own
# songs and banks by scripts/fuzz-seeds.sh) and from what earlier runs found
# (build/fuzz-corpus/TARGET, where new inputs go), with the dictionary of MDX
# command bytes. Prints per target the runs, their speed and the coverage; a
# finding stops the run with libFuzzer's report, its input kept in build/fuzz-findings.
# QUELLON_FUZZ_TIMEOUT sets the seconds one input may take before it counts as a
# finding (a campaign sets it low to find slow inputs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
dictionary=$root/mxdrv/fuzz/mdx_commands.dict
findings=$root/build/fuzz-findings
mkdir -p "$findings"
fuzzers=()
if (($#)); then
  for name in "$@"; do fuzzers+=("$root/build/fuzz/fuzz/$name"); done
else
  shopt -s nullglob
  fuzzers=("$root"/build/fuzz/fuzz/*_fuzz)
fi
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  corpus=$root/build/fuzz-corpus/$name
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  mkdir -p "$corpus"
  echo "fuzz: $name for ${seconds}s" >&2
  # libFuzzer's own time limit per input (20 minutes): a slow input is a finding for a
  # campaign, but must not fail a short run on a loaded machine.
  if ! "$fuzzer" -max_total_time="$seconds" -timeout="${QUELLON_FUZZ_TIMEOUT:-1200}" -print_final_stats=1 -dict="$dictionary" \
       -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" >"$corpus.log" 2>&1; then
    tail -50 "$corpus.log" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$corpus.log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$corpus.log")
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$corpus.log" | tail -1)
  echo "fuzz: $name: $runs runs, $speed/s, ${coverage:-no coverage line}" >&2
done
