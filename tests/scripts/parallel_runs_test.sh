#!/usr/bin/env bash
# Runs of scripts/quellon-play in parallel on one Wine prefix, as a user starts
# them from two terminals (or beside the demo): each succeeds and writes the same
# PCM as a lone run, whichever run starts the prefix's wineserver and whichever
# ends first.
#   parallel_runs_test.sh SOURCE_DIR     (QUELLON_PLAY_EXE names the build's program)
set -uo pipefail
source_dir=$1
. "$source_dir/tests/scripts/script_test_support.sh"
song=$source_dir/demo/demo.mdx

render() {  # name seconds [delay before the start]
  sleep "${3:-0}"
  run_once_more_if_silent "$work/$1.err" "$source_dir/scripts/quellon-play" play "$song" -o "$work/$1.wav" --max-seconds "$2" -q
  echo $? >"$work/$1.status"
}

# Lone runs, one at a time: the expected PCM.
for length in long:30 short:3; do
  name=lone-${length%%:*}
  render "$name" "${length#*:}"
  if [ "$(cat "$work/$name.status")" != 0 ] || ! wav_pcm "$work/$name.wav" "$work/$name.pcm"; then
    fail "$name: exit status $(cat "$work/$name.status"): $(cat "$work/$name.err")"
    finish_test 0
    exit 1
  fi
done

# Each case: runs started together, NAME:LENGTH:DELAY. The short runs end while
# the long ones still render.
cases=(
  "short-starts-the-server:short:0 joins-and-outlives-it:long:1"
  "long-starts-the-server:long:0 short-joins-and-leaves-first:short:1"
  "three-at-once-a:long:0 three-at-once-b:short:0 three-at-once-c:long:0"
)
passed=0
for runs in "${cases[@]}"; do
  for run in $runs; do
    IFS=: read -r name length delay <<<"$run"
    render "$name" "$([ "$length" = long ] && echo 30 || echo 3)" "$delay" &
  done
  wait
  for run in $runs; do
    IFS=: read -r name length delay <<<"$run"
    status=$(cat "$work/$name.status")
    if [ "$status" != 0 ]; then
      fail "$name: exit status $status: $(cat "$work/$name.err")"
    elif ! wav_pcm "$work/$name.wav" "$work/$name.pcm"; then
      fail "$name: incomplete WAV file"
    elif ! cmp -s "$work/$name.pcm" "$work/lone-$length.pcm"; then
      fail "$name: PCM differs from the lone run's ($(stat -c %s "$work/$name.pcm") and $(stat -c %s "$work/lone-$length.pcm") bytes)"
    else
      passed=$((passed + 1))
    fi
  done
done
finish_test "$passed"
