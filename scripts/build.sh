#!/usr/bin/env bash
# Builds everything: the 32-bit product, the 64-bit build the tests run under
# wine64, and the native build of the portable code (with sanitizers).
#   scripts/build.sh            all three
#   scripts/build.sh win32 win64 native fuzz bench   any subset
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
targets=("$@")
((${#targets[@]})) || targets=(win32 win64 native)

configure() {  # dir, cmake args...
  local dir=$1; shift
  [ -f "$root/build/$dir/CMakeCache.txt" ] || cmake -S "$root" -B "$root/build/$dir" "$@" >/dev/null
}

for t in "${targets[@]}"; do
  case $t in
    win32) configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQUELLON_TESTS=OFF ;;
    win64) configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" ;;
    native) configure native -DQUELLON_SANITIZE=ON ;;
    fuzz) configure fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUELLON_TESTS=OFF -DQUELLON_FUZZ=ON ;;
    bench) configure bench -DCMAKE_BUILD_TYPE=Release -DQUELLON_TESTS=OFF -DQUELLON_BENCH=ON ;;
    *) echo "build: unknown target $t" >&2; exit 2 ;;
  esac
  echo "build: $t (at ${SECONDS} s)" >&2
  cmake --build "$root/build/$t" -j "$jobs" 2>&1 | grep -E "warning|error|Error" >&2 || true
  cmake --build "$root/build/$t" -j "$jobs" >/dev/null
done
