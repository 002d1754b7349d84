#!/usr/bin/env bash
# quellon-render plays a song as the plug-in does: for the demo (ended by its
# loops) and a sixteen-track song with eight PCM channels (ended by the time
# limit), the PCM of quellon-render's file equals that of quellon-play's render
# through the plug-in up to the renderer's fade start, which lies at or before the
# plug-in's. Checks the Windows build of quellon-render (under wine64) and, when
# it is built, the native one.
#   plugin_comparison_test.sh SOURCE_DIR RENDER_EXE PLUGIN_DLL DRIVER_DLL NATIVE_RENDER
#   (QUELLON_PLAY_EXE names the build's quellon-play)
set -uo pipefail
source_dir=$1
render_exe=$2
plugin_dll=$3
driver_dll=$4
native_render=$5
. "$source_dir/tests/scripts/script_test_support.sh"
join_wine "$source_dir"
rate=44100
block=4096

mkdir -p "$work/plugin" "$work/demo" "$work/sixteen"
cp "$plugin_dll" "$driver_dll" "$work/plugin/"
cp "$source_dir/demo/demo.mdx" "$source_dir/demo/drums.pdx" "$work/demo/"
cp "$source_dir/tools/quellon-render/tests/data/sixteen.mdx" "$source_dir/demo/drums.pdx" "$work/sixteen/"

wine_path() { local p=$1; echo "Z:${p//\//\\}"; }

# The first frame at which two PCM files differ, or their common length.
first_difference() {  # a b
  local at
  at=$(cmp "$1" "$2" 2>/dev/null | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
  if [ -z "$at" ]; then
    at=$(( $(stat -c %s "$1") < $(stat -c %s "$2") ? $(stat -c %s "$1") : $(stat -c %s "$2") ))
    echo $((at / 4))
  else
    echo $(((at - 1) / 4))
  fi
}

passed=0
# Each case: NAME LOOP QTIME TOTALVOLUME ENDS_BY; the plug-in's settings, the
# renderer's options, and what starts the fade (loops, or the time limit).
for entry in "demo 1 10 100 loops" "sixteen 99 1 150 time limit"; do
  read -r name loop qtime volume expected_end <<<"$entry"
  song=$work/$name/$name.mdx
  printf '[Switch]\r\nSampleRate=%s\r\nLoop=%s\r\nQtime=%s\r\nTotalVolume=%s\r\nFadeTime=19\r\nPCM8=1\r\n' \
    "$rate" "$loop" "$qtime" "$volume" >"$work/plugin/quellon.ini"
  options=(--rate "$rate" --loops "$loop" --max-time "$qtime" --volume "$volume" --fade-time 19 --pcm8 1 -q)

  run_once_more_if_silent "$work/$name.err" "$wrapper" play "$song" -o "$work/$name-plugin.wav" --plugin "$work/plugin/in_quellon.dll" -q ||
    { fail "$name: quellon-play failed: $(cat "$work/$name.err")"; continue; }
  wav_pcm "$work/$name-plugin.wav" "$work/$name-plugin.pcm" || { fail "$name: incomplete plug-in WAV"; continue; }

  renders=("windows")
  [ -x "$native_render" ] && renders+=("native") || echo "note: $native_render is not built; the Windows build alone is compared"
  for build in "${renders[@]}"; do
    out=$work/$name-$build
    if [ "$build" = windows ]; then
      "$WINE" "$render_exe" "${options[@]}" "$(wine_path "$song")" -o "$(wine_path "$out")" >"$out.log" 2>&1 \
        {quellon_gate_fd}>&- {quellon_users_fd}>&-
      info=$("$WINE" "$render_exe" --info --json "${options[@]}" "$(wine_path "$song")" 2>/dev/null \
        {quellon_gate_fd}>&- {quellon_users_fd}>&-)
    else
      "$native_render" "${options[@]}" "$song" -o "$out" >"$out.log" 2>&1
      info=$("$native_render" --info --json "${options[@]}" "$song")
    fi
    [ -f "$out/$name.wav" ] || { fail "$name ($build): no output: $(cat "$out.log")"; continue; }
    wav_pcm "$out/$name.wav" "$out.pcm" || { fail "$name ($build): incomplete WAV"; continue; }
    fade_ms=$(sed -n 's/.*"fade_start_ms": \([0-9-]*\).*/\1/p' <<<"$info")
    ends_by=$(sed -n 's/.*"ends_by": "\([a-z ]*\)".*/\1/p' <<<"$info")
    [ -n "$fade_ms" ] && [ "$fade_ms" -ge 0 ] || { fail "$name ($build): no fade start in $info"; continue; }
    [ "$ends_by" = "$expected_end" ] || { fail "$name ($build): ends by '$ends_by', not '$expected_end'"; continue; }
    fade=$((fade_ms * rate / 1000))
    # The plug-in fades from the block after the one in which the loops ended; the
    # time limit it checks before each block, counting whole ms per block.
    if [ "$ends_by" = loops ]; then
      plugin_fade=$(((fade / block + 1) * block))
    else
      plugin_fade=$(((qtime * 60000 / (block * 1000 / rate) + 1) * block))
    fi
    same=$(first_difference "$work/$name-plugin.pcm" "$out.pcm")
    # The fade's first frames keep full gain; its start is known to the ms.
    if [ "$same" -lt $((fade - rate / 1000)) ]; then
      fail "$name ($build): PCM differs from frame $same, before the fade at $fade ($ends_by)"
    elif [ "$same" -gt "$plugin_fade" ]; then
      fail "$name ($build): PCM the same up to frame $same, past the plug-in's fade at $plugin_fade"
    elif [ "$same" -lt $((rate * 50)) ]; then
      fail "$name ($build): only $same frames compared"
    else
      echo "$name ($build): same PCM for $same frames, fade ($ends_by) at $fade, the plug-in's at $plugin_fade"
      passed=$((passed + 1))
    fi
  done
done
finish_test "$passed"
