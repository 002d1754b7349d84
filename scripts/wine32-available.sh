#!/usr/bin/env bash
# Exit status 0 when the Windows tests can run the 32-bit build here; otherwise
# prints the reason (one line, on stdout) and exits 1. The build and the test
# run ask it, so the 32-bit tests are built only where they can run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! "$root/scripts/kernel-runs-32-bit.sh"; then
  echo "this machine's kernel runs no 32-bit code"
  exit 1
fi
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" ||
   [ ! -x /usr/lib/wine/wine ]; then
  echo "32-bit Wine (wine32:i386) is not installed (scripts/setup.sh installs it)"
  exit 1
fi
