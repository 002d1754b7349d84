#!/usr/bin/env bash
# The plug-in's folders are layers, lowest first:
#   driver  <-  settings  <-  song  <-  host
# A file may include headers of its own folder, of the folders below it and the
# few headers at the top of src/ (below every folder); never of a folder above.
# Prints each include that breaks this and fails; usage: src_layering_test.sh ROOT
set -euo pipefail
src=$1/src
layers=(driver settings song host)
broken=0
for i in "${!layers[@]}"; do
  folder=${layers[$i]}
  above=("${layers[@]:$((i + 1))}")
  ((${#above[@]})) || continue
  pattern="^#include \"($(IFS='|'; echo "${above[*]}"))/"
  if grep -EnH "$pattern" "$src/$folder"/*.cpp "$src/$folder"/*.h; then
    echo "src/$folder includes a folder above it (${above[*]})" >&2
    broken=1
  fi
done
# Inside the host, the decode thread is the lowest file: the record's entries
# (playback calls, start-up and shut-down) call it, it calls none of them back.
if grep -EnH '^#include "host/entries.h"' "$src"/host/decode_thread.*; then
  echo "src/host/decode_thread calls the record's entries (a circle in the host)" >&2
  broken=1
fi
# The headers at the top of src/ include no folder at all.
if grep -EnH '^#include "[a-z_]+/' "$src"/*.h; then
  echo "a header at the top of src/ includes a folder" >&2
  broken=1
fi
((broken == 0)) && echo "src layers hold: ${layers[*]}"
exit "$broken"
