# Sourced by the script tests: their folder, failure count and closing line, and
# checks of the WAV files quellon-play writes.
#
# The runs use the wrapper's own prefix, whose wineserver they start and end
# themselves (not the one that the test suite holds open), without a display.
unset WINEPREFIX DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The unsigned 32-bit little-endian number at byte OFFSET of FILE.
u32_at() {  # file offset
  od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '
}

# Succeeds when FILE is a complete WAV file: the RIFF size matches the file's
# length and its chunks (the data chunk and any after it, such as tags) fill it
# exactly. Prints the data's offset and size; says why not on stderr.
wav_layout() {  # file
  local file=$1 size offset=12 id chunk next
  size=$(stat -c %s "$file") || return 1
  if [ "$(head -c 4 "$file")" != RIFF ] || [ "$(u32_at "$file" 4)" != $((size - 8)) ]; then
    echo "$file: RIFF size $(u32_at "$file" 4) for a file of $size bytes" >&2
    return 1
  fi
  while [ $((offset + 8)) -le "$size" ]; do
    id=$(dd if="$file" bs=1 skip="$offset" count=4 status=none)
    chunk=$(u32_at "$file" $((offset + 4)))
    if [ "$id" = data ]; then
      next=$((offset + 8 + chunk + chunk % 2))
      while [ $((next + 8)) -le "$size" ]; do
        next=$((next + 8 + $(u32_at "$file" $((next + 4))) + $(u32_at "$file" $((next + 4))) % 2))
      done
      if [ $((offset + 8 + chunk)) -gt "$size" ] || [ "$next" != "$size" ]; then
        echo "$file: data chunk of $chunk bytes, $((size - offset - 8)) in the file and what follows it" >&2
        return 1
      fi
      echo "$((offset + 8)) $chunk"
      return 0
    fi
    offset=$((offset + 8 + chunk + chunk % 2))
  done
  echo "$file: no data chunk" >&2
  return 1
}

# Writes the PCM of a complete WAV file to OUT.
wav_pcm() {  # file out
  local layout
  layout=$(wav_layout "$1") || return 1
  tail -c +$((${layout%% *} + 1)) "$1" >"$2"
}

# For a test that runs Windows programs itself, beside the wrapper: joins the
# wrapper's prefix and its wineserver for the test's life, and sets `wrapper`.
join_wine() {  # source-dir
  root=$1
  . "$1/scripts/wine-env.sh"
  trap 'quellon_wine_leave; rm -rf "$work"' EXIT
  quellon_wine_enter
  wrapper=$1/scripts/quellon-play
}

# The wrapper's prefix as it is now: its server, the holders of its locks and the
# services log, where the runs note their joins, leaves and failures.
report_wine() {
  (
    unset WINEPREFIX
    root=$source_dir
    . "$source_dir/scripts/wine-env.sh"
    quellon_wine_report
  )
}

# Runs COMMAND with its stderr in ERR-FILE; returns its status. Under load, a
# Wine program now and then exits with status 1 and prints nothing, with its
# server still up (cause not found yet): such a run is made once more, and the
# first one is reported on stderr, marked RETRIED, with the prefix's state, so
# that every one shows in the test's log.
run_once_more_if_silent() {  # err-file command...
  local err=$1 status
  shift
  "$@" 2>"$err"
  status=$?
  if ended_silently "$status" "$err" "$*"; then
    "$@" 2>"$err"
    status=$?
  fi
  return "$status"
}

# True when a finished run ended silently (status 1, nothing in its err-file), the
# way a Wine program does that ends at once: then says so as a run made once more
# (RETRIED), with the prefix as it was.
ended_silently() {  # status err-file what
  [ "$1" = 1 ] && [ ! -s "$2" ] || return 1
  echo "RETRIED: $3 exited 1 with nothing on stderr at $(date -u +%T.%3N); the prefix then:" >&2
  report_wine >&2
}

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
  # A run that exits 1 with nothing on stderr may have lost its wineserver: the
  # first failure shows the prefix's server, its locks and the services log.
  if [ "$failures" = 1 ]; then report_wine >&2; fi
}

# The closing line, and the exit status.
finish_test() {  # passed-count
  echo "$1 passed, $failures failed"
  [ "$failures" = 0 ]
}
