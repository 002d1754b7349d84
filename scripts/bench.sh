#!/usr/bin/env bash
# Builds and runs every benchmark; prints figures, asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" bench win64
shopt -s nullglob
for b in "$root"/build/bench/bench/*_bench "$root"/build/bench/mxdrv/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b"
done
echo "== bench-stages (callgrind: instruction shares of the real-shaped songs)"
"$root/scripts/bench-stages.sh" "$root/build/bench"
echo "== playback_bench (wine64)"
. "$root/scripts/wine-env.sh"
trap quellon_wine_stop EXIT
quellon_wine_start
"$WINE" "$root/build/win64/bench/bin/playback_bench.exe" {quellon_users_fd}>&-
