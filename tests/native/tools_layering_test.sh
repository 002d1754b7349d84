#!/usr/bin/env bash
# What the stand-in player and the tools may include, beside the plug-in's layers
# (src_layering_test.sh):
#   player/  its own headers and the player's contract (player_interface/), no
#            header of the plug-in (src/) nor of a tool;
#   tools/T  its own headers (tools/T, tools/T/tests), the tools' shared ones
#            (tools/common), the stand-in player's, the two contracts, the driver
#            engine's, the plug-in's portable headers and the native tests'
#            support; never another tool's header (its tests may use another
#            tool's library to make their files), never the plug-in's Windows
#            layer (src/host but its play rules), never a path that climbs out
#            with "../".
# Prints each include that breaks this and fails; usage: tools_layering_test.sh ROOT
set -euo pipefail
root=$1
broken=0

# Every quoted include of the C++ files below a folder, as FILE:LINE:NAME.
includes() {  # folder
  grep -rEnH --include='*.cpp' --include='*.h' '^#include "[^"]+"' "$1" |
    sed -E 's/^([^:]+):([0-9]+):#include "([^"]+)".*/\1:\2:\3/'
}

report() {  # file:line:name, why
  echo "${1#"$root"/}: $2" >&2
  broken=1
}

while IFS=: read -r file line name; do
  if [[ -f $root/player/$name || -f $root/player_interface/$name ]]; then continue; fi
  report "$file:$line:$name" "player/ includes only its own headers and player_interface.h"
done < <(includes "$root/player")

for tool_dir in "$root"/tools/*/; do
  tool=$(basename "$tool_dir")
  [[ $tool == common ]] && continue
  while IFS=: read -r file line name; do
    where="$file:$line:$name"
    if [[ $name == ../* || $name == */../* ]]; then
      report "$where" "climbs out of the folders on the include path"
      continue
    fi
    if [[ $name == host/* && $name != host/play_rules.h ]]; then
      report "$where" "the plug-in's host layer is not for the tools (only host/play_rules.h)"
      continue
    fi
    # A bare name found in the tool's own folders or the shared ones is fine; one
    # found only in another tool's folder is a reach into that tool.
    own=0
    for dir in "$tool_dir" "$tool_dir/tests" "$root/tools/common" "$root/player" "$root/player_interface" \
      "$root/mxdrv/include" "$root/mxdrv/engine" "$root/src" "$root/tests/native_support" "$root/mxdrv/tests"; do
      [[ -f $dir/$name ]] && own=1 && break
    done
    ((own)) && continue
    [[ $file == "$tool_dir"tests/* ]] && continue
    for other in "$root"/tools/*/; do
      [[ $other == "$tool_dir" ]] && continue
      if [[ -f $other/$name || -f $other/tests/$name ]]; then
        report "$where" "a header of tools/$(basename "$other"), not of tools/$tool nor shared (tools/common)"
      fi
    done
  done < <(includes "$tool_dir")
done

((broken == 0)) && echo "player/ and tools/ include only what is theirs or shared"
exit "$broken"
