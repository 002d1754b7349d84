#!/usr/bin/env bash
# Songs and banks packed by lzxpack (the Windows build, under wine64) play through
# the plug-in exactly as the plain files do: the same PCM from quellon-play and
# the same measured length, for each mix of packed and plain song and bank.
#   packed_song_test.sh SOURCE_DIR LZXPACK_EXE   (QUELLON_PLAY_EXE names the build's program)
set -uo pipefail
source_dir=$1
lzxpack=$2
. "$source_dir/tests/scripts/script_test_support.sh"
join_wine "$source_dir"

pack() {  # in out
  run_once_more_if_silent "$work/pack.err" "$WINE" "$lzxpack" "Z:${1//\//\\}" "Z:${2//\//\\}" >"$work/pack.out" \
    {quellon_gate_fd}>&- {quellon_users_fd}>&- || fail "lzxpack $1: $(cat "$work/pack.out" "$work/pack.err")"
  cat "$work/pack.err" >>"$work/pack.out"
  grep -q "packed" "$work/pack.out" || fail "lzxpack $1 said no word: $(cat "$work/pack.out")"
}

# Each case: a folder with the song and the bank it names, NAME:SONG:BANK.
passed=0
for entry in plain:plain:plain packed-song:packed:plain packed-bank:plain:packed both-packed:packed:packed; do
  IFS=: read -r name song bank <<<"$entry"
  mkdir "$work/$name"
  if [ "$song" = packed ]; then pack "$source_dir/demo/demo.mdx" "$work/$name/demo.mdx"; else cp "$source_dir/demo/demo.mdx" "$work/$name/"; fi
  if [ "$bank" = packed ]; then pack "$source_dir/demo/drums.pdx" "$work/$name/drums.pdx"; else cp "$source_dir/demo/drums.pdx" "$work/$name/"; fi
  for file in demo.mdx:$song drums.pdx:$bank; do
    if [ "${file#*:}" = packed ] && cmp -s "$work/$name/${file%%:*}" "$source_dir/demo/${file%%:*}"; then
      fail "$name: ${file%%:*} was not packed"
    fi
  done
  run_once_more_if_silent "$work/$name.err" "$wrapper" play "$work/$name/demo.mdx" -o "$work/$name.wav" --max-seconds 20 -q ||
    fail "$name: play failed: $(cat "$work/$name.err")"
  wav_pcm "$work/$name.wav" "$work/$name.pcm" || fail "$name: incomplete WAV file"
  # All but the file and where the bank was found, which name each case's folder.
  run_once_more_if_silent "$work/$name.info-err" "$wrapper" info "$work/$name/demo.mdx" >"$work/$name.info-out"
  cat "$work/$name.info-out" "$work/$name.info-err" | cut -f 2-8 >"$work/$name.info"

  if [ "$name" = plain ]; then
    [ -n "$(tr -d '\0' <"$work/plain.pcm" | head -c 1)" ] || fail "plain: the render is silent"
    grep -q "$(printf '\t')" "$work/plain.info" || fail "plain: info gave no length: $(cat "$work/plain.info")"
  elif ! cmp -s "$work/$name.pcm" "$work/plain.pcm"; then
    fail "$name: PCM differs from the plain files' render"
  elif ! cmp -s "$work/$name.info" "$work/plain.info"; then
    fail "$name: info says $(cat "$work/$name.info"), plain files $(cat "$work/plain.info")"
  else
    passed=$((passed + 1))
  fi
done
finish_test "$passed"
