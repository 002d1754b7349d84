#!/usr/bin/env bash
# Where a render's work goes, by instruction counts: runs busy_song_bench --profile
# (each real-shaped song, and the demo beside them, one loop, into a WAV file)
# under callgrind, counting only inside quellon-render's RenderSong, and prints
# the share of each stage by the inclusive count of its function: the chip
# (OpmRender), the resamplers (ResamplerRun, FM and PCM bus), PCM (PcmRender), the
# mixer (MixerRun), the sequencer (SequencerTick), writing the WAV file
# (WriteAudioFrames: in user mode only, the kernel's part of writing is not
# counted), and the rest (the driver's own loop and its start: the resamplers'
# filter design). Instruction counts do
# not depend on the machine's load, so they compare two versions of the code where
# timings on a shared machine cannot; the figure per second of audio is the one to
# compare. Where perf may sample, the same split follows by time: each function's
# share of the run's samples with its callees (call stacks unwound by DWARF), the
# nearer to where the time goes (a table look-up that misses the cache costs more
# than its one instruction).
#   scripts/bench-stages.sh [BENCH_BUILD_DIR]   (default build/bench; needs valgrind)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
bench=$build/bench/busy_song_bench
if ! command -v valgrind >/dev/null; then
  echo "bench-stages: valgrind is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The inclusive count of the first function whose name starts with $2 in the
# annotation $1 (0 when none ran).
inclusive() {
  awk -v name="$2(" '
    index($0, name) && !found { gsub(",", "", $1); print $1; found = 1 }
    END { if (!found) print 0 }' "$1"
}

for path in "$build/bench/songs/busy_nine.mdx" "$build/bench/songs/busy_sixteen.mdx" "$root/demo/demo.mdx"; do
  song=$(basename "$path" .mdx)
  # The program prints the seconds of audio it rendered.
  seconds=$(valgrind --tool=callgrind --callgrind-out-file="$scratch/$song.out" --toggle-collect='RenderSong(*' \
    "$bench" --profile "$path" 2>"$scratch/$song.log")
  callgrind_annotate --inclusive=yes --threshold=100 "$scratch/$song.out" >"$scratch/$song.txt"
  total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }' "$scratch/$song.txt")
  chip=$(inclusive "$scratch/$song.txt" OpmRender)
  resampler=$(inclusive "$scratch/$song.txt" ResamplerRun)
  pcm=$(inclusive "$scratch/$song.txt" PcmRender)
  mixer=$(inclusive "$scratch/$song.txt" MixerRun)
  sequencer=$(inclusive "$scratch/$song.txt" SequencerTick)
  wav=$(inclusive "$scratch/$song.txt" WriteAudioFrames)
  awk -v song="$song" -v total="$total" -v seconds="$seconds" -v chip="$chip" -v rs="$resampler" -v pcm="$pcm" \
    -v mix="$mixer" -v seq="$sequencer" -v wav="$wav" 'BEGIN {
      engine = total - wav
      printf "%-13s %.1f s of audio, %.1f M instructions per second of audio (engine alone %.1f M)\n",
        song, seconds, total / seconds / 1e6, engine / seconds / 1e6
      printf "  of the engine: chip %.1f %%, resampler %.1f %%, PCM %.1f %%, mixer %.1f %%, sequencer %.1f %%, rest %.1f %%\n",
        100 * chip / engine, 100 * rs / engine, 100 * pcm / engine, 100 * mix / engine, 100 * seq / engine,
        100 * (engine - chip - rs - pcm - mix - seq) / engine
      printf "  writing the WAV file (user mode): %.2f %% of the whole\n", 100 * wav / total
    }'
  if perf record -q -o "$scratch/probe.data" true >/dev/null 2>&1; then
    perf record -q -o "$scratch/$song.data" -F 5000 --call-graph dwarf,16384 "$bench" --profile "$path" \
      >/dev/null 2>"$scratch/$song.perf.log"
    perf report -q -i "$scratch/$song.data" --children --sort symbol --stdio -g none 2>/dev/null >"$scratch/$song.perf"
    awk '
      $3 == "[.]" { share[$4] = $1 + 0 }
      END {
        printf "  by time (perf, share of the run): chip %.1f %%, resampler %.1f %%, PCM %.1f %%, mixer %.1f %%, sequencer %.1f %%, writing the WAV file %.1f %%\n",
          share["OpmRender"], share["ResamplerRun"], share["PcmRender"], share["MixerRun"], share["SequencerTick"],
          share["WriteAudioFrames"]
      }' "$scratch/$song.perf"
    rm -f "$scratch/$song.data"
  fi
done
