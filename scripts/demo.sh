#!/usr/bin/env bash
# The main job: sets up, builds, and plays the bundled demo song through the plug-in
# and our driver library, as the media player would, into build/demo.wav; prints the
# song's title and length.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" win32 win64
out="$root/build/demo.wav"
"$root/scripts/quellon-play" info "$root/demo/demo.mdx"
"$root/scripts/quellon-play" play "$root/demo/demo.mdx" -o "$out"
echo "demo: wrote $out" >&2
