#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Idempotent:
# does nothing when everything is there. Where the kernel runs 32-bit code, also
# 32-bit Wine, so the tests run the 32-bit product itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(
  cmake make g++ googletest libbenchmark-dev zlib1g-dev libsndfile1-dev libflac-dev
  clang libclang-rt-14-dev clang-format
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 xvfb
  valgrind
)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# Quiet unless it fails: then apt's whole output.
quietly() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  quietly apt-get update -qq
  quietly apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# 32-bit Wine (it brings the i386 libraries, and may upgrade their 64-bit twins to
# the same versions). Only where the kernel runs 32-bit code: elsewhere it could
# not start, and scripts/test.sh says the 32-bit suite is skipped.
if ! installed wine32:i386 && "$root/scripts/kernel-runs-32-bit.sh"; then
  echo "setup: installing wine32:i386 (this kernel runs 32-bit code)" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  quietly apt-get update -qq
  quietly apt-get install -y -qq --no-install-recommends wine32:i386
fi
