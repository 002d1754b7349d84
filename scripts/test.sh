#!/usr/bin/env bash
# Sets up, builds and runs every test: the house format, native (with sanitizers),
# the Windows tests under wine64 and Xvfb, a short fuzz run, and the checks of the
# 32-bit product.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" win32 win64 native fuzz

echo "test: house format" >&2
"$root/scripts/format.sh" --check || { echo "test: the files above differ from .clang-format (run scripts/format.sh)" >&2; exit 1; }

echo "test: 32-bit product" >&2
"$root/scripts/check-product.sh" "$root/build/win32"

echo "test: native" >&2
ctest --test-dir "$root/build/native" --output-on-failure -j "$(nproc)"

echo "test: fuzz (bounded)" >&2
"$root/scripts/fuzz.sh" 20

echo "test: windows (wine64)" >&2
. "$root/scripts/wine-env.sh"
trap quellon_wine_stop EXIT
quellon_wine_start
ctest --test-dir "$root/build/win64" --output-on-failure -j "$(nproc)"
echo "test: all passed in $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2
