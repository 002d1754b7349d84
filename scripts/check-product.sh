#!/usr/bin/env bash
# Static checks of the 32-bit product (it cannot run here): PE machine i386, the
# one undecorated export, and no import beyond the Windows system DLLs.
set -euo pipefail
dir=${1:?build folder}
dll="$dir/src/in_quellon.dll"
fail() { echo "check-product: $*" >&2; exit 1; }
dump=$(i686-w64-mingw32-objdump -p "$dll")
objdump -f "$dll" | grep -q "architecture: i386" || fail "$dll is not i386"
grep -q "^Magic.*010b" <<<"$dump" || fail "$dll is not PE32"
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f && /\[ *[0-9]+\]/{print $NF; next} f{exit}' <<<"$dump")
[ "$exports" = "winampGetInModule2" ] || fail "exports are: $exports"
system='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|SHLWAPI|COMCTL32|COMDLG32|OLE32|OLEAUT32|msvcrt|WINMM)\.dll$'
while read -r name; do
  grep -qiE "$system" <<<"$name" || fail "imports a non-system DLL: $name"
done < <(grep "DLL Name:" <<<"$dump" | awk '{print $3}')
echo "check-product: $dll: i386, one export winampGetInModule2, system imports only" >&2
