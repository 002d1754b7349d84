#!/usr/bin/env bash
# The main job: sets up, builds what the demo needs, and plays the bundled demo
# song through the plug-in and our driver library, as the media player would, into
# build/demo.wav; prints the song's title and length.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The demo plays through the 64-bit build under wine64: the plug-in, our driver
# library and quellon-play (which brings the other two along). The 32-bit product
# and the tests are left to scripts/build.sh and scripts/test.sh.
"$root/scripts/build.sh" win64:quellon-play
out="$root/build/demo.wav"
"$root/scripts/quellon-play" info "$root/demo/demo.mdx"
# Rendered under a name of its own and then renamed, so that demos run in
# parallel do not write one file at once.
partial="$out.$$.partial"
trap 'rm -f "$partial"' EXIT
"$root/scripts/quellon-play" play "$root/demo/demo.mdx" -o "$partial"
mv -f "$partial" "$out"
echo "demo: wrote $out" >&2
