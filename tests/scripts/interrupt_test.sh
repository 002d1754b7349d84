#!/usr/bin/env bash
# Ctrl+C during a render through scripts/quellon-play, sent as a terminal sends
# it (SIGINT to the whole foreground process group): exit status 130, and a
# complete WAV file whose PCM is the start of an uninterrupted render. A run in
# parallel on the same prefix renders on undisturbed.
#   interrupt_test.sh SOURCE_DIR     (QUELLON_PLAY_EXE names the build's program)
set -uo pipefail
source_dir=$1
. "$source_dir/tests/scripts/script_test_support.sh"
song=$source_dir/demo/demo.mdx
wrapper=$source_dir/scripts/quellon-play
# Job control: each run started in the background gets a process group of its
# own, as a terminal's foreground job has, and takes SIGINT as such a job does.
set -m

run_once_more_if_silent "$work/full.err" "$wrapper" play "$song" -o "$work/full.wav" --max-seconds 60 -q ||
  { cat "$work/full.err" >&2; exit 1; }
wav_pcm "$work/full.wav" "$work/full.pcm" || exit 1

# Interrupts a render once WAV_BYTES of it are written; checks it. With
# "beside", a second run renders on the same prefix meanwhile and must be whole.
interrupt_case() {  # name wav-bytes [beside]
  local name=$1 wav=$work/$1.wav pid status beside_pid=""
  if [ "${3:-}" = beside ]; then
    run_once_more_if_silent "$work/$name-beside.err" "$wrapper" play "$song" -o "$work/$name-beside.wav" --max-seconds 60 -q &
    beside_pid=$!
  fi
  for attempt in 1 2; do
    "$wrapper" play "$song" -o "$wav" --max-seconds 60 2>"$work/$name.err" &
    pid=$!
    for _ in $(seq 600); do
      # Written as NAME.wav.part until finished; a run that ended by itself is not
      # waited for.
      [ -f "$wav.part" ] && [ "$(stat -c %s "$wav.part")" -ge "$2" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -INT -- -"$pid" 2>/dev/null
    wait "$pid"
    status=$?
    # The Wine program that ended by itself, with status 1 and no word, before it
    # was interrupted: made once more, as run_once_more_if_silent does.
    if [ "$attempt" = 1 ] && [ ! -f "$wav.part" ] &&
      ended_silently "$status" "$work/$name.err" "$name: quellon-play (before it was interrupted)"; then
      continue
    fi
    break
  done
  if [ "$status" != 130 ]; then
    fail "$name: exit status $status, not 130: $(cat "$work/$name.err")"
    return
  fi
  grep -q "interrupted" "$work/$name.err" || fail "$name: no word of the interruption: $(cat "$work/$name.err")"
  if ! wav_pcm "$wav" "$work/$name.pcm"; then
    fail "$name: incomplete WAV file"
    return
  fi
  local bytes
  bytes=$(stat -c %s "$work/$name.pcm")
  if [ "$bytes" -lt "$2" ] || [ "$bytes" -ge "$(stat -c %s "$work/full.pcm")" ]; then
    fail "$name: $bytes bytes of PCM: not cut where it was interrupted"
  elif ! cmp -s -n "$bytes" "$work/$name.pcm" "$work/full.pcm"; then
    fail "$name: the PCM is not the start of an uninterrupted render"
  else
    passed=$((passed + 1))
  fi
  if [ -n "$beside_pid" ]; then
    wait "$beside_pid"
    status=$?
    if [ "$status" != 0 ] || ! wav_pcm "$work/$name-beside.wav" "$work/$name-beside.pcm" ||
       ! cmp -s "$work/$name-beside.pcm" "$work/full.pcm"; then
      fail "$name: the run beside it (status $status) did not write the whole render: $(cat "$work/$name-beside.err")"
    else
      passed=$((passed + 1))
    fi
  fi
}

passed=0
interrupt_case alone 400000
interrupt_case early 100
interrupt_case beside-another-run 400000 beside
finish_test "$passed"
