#!/usr/bin/env bash
# Sets up, builds and runs every test: the house format, native (with sanitizers),
# the Windows tests under wine64 and Xvfb, the same against the 32-bit product
# under 32-bit Wine where the kernel runs 32-bit code (else one line says why they
# were skipped), a short fuzz run, the checks of the 32-bit product, and the
# release build of the native tools installed into a prefix of its own and
# rendering one song.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" win32 win64 native fuzz release

echo "test: house format" >&2
"$root/scripts/format.sh" --check || { echo "test: the files above differ from .clang-format (run scripts/format.sh)" >&2; exit 1; }

echo "test: 32-bit product" >&2
"$root/scripts/check-product.sh" "$root/build/win32"

echo "test: native" >&2
ctest --test-dir "$root/build/native" --output-on-failure -j "$(nproc)"

# The tools as users get them: the release build, installed, not the sanitizer
# build the native tests check.
echo "test: release build, installed (one song)" >&2
prefix=$root/build/release-install
rm -rf "$prefix" "$root/build/release-smoke"
cmake --install "$root/build/release" --prefix "$prefix" >/dev/null
for tool in quellon-render mml2mdx pdxbuild lzxpack; do
  "$prefix/bin/$tool" --help >/dev/null
  if ldd "$prefix/bin/$tool" | grep -q -e libasan -e libubsan; then
    echo "test: the installed $tool is a sanitizer build" >&2
    exit 1
  fi
done
"$prefix/bin/quellon-render" -q "$root/demo/demo.mdx" -o "$root/build/release-smoke"
[ -s "$root/build/release-smoke/demo.wav" ] || { echo "test: the installed quellon-render wrote no demo.wav" >&2; exit 1; }

echo "test: fuzz (bounded)" >&2
"$root/scripts/fuzz.sh" 20

# The Windows suite of one build under its Wine, with Xvfb, in prefixes of its own.
windows_suite() {  # build (win64, win32)
  (
    export QUELLON_WINE_ARCH=$1
    . "$root/scripts/wine-env.sh"
    trap quellon_wine_stop EXIT
    quellon_wine_start
    # The lock this run holds stays with it: a Wine process the tests start (the
    # desktop) would otherwise hold it on after them, and the last run to leave
    # would take the prefix for still in use and leave its server running.
    ctest --test-dir "$root/build/$1" --output-on-failure -j "$(nproc)" {quellon_users_fd}>&-
  )
}

echo "test: windows (wine64)" >&2
windows_suite win64
if reason=$("$root/scripts/wine32-available.sh"); then
  echo "test: windows, the 32-bit product (32-bit Wine)" >&2
  windows_suite win32
else
  echo "test: the 32-bit Windows suite is skipped: $reason" >&2
fi
echo "test: all passed in $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2
