// Rendering speed: an eight-channel FM song (every algorithm, feedback, chip and
// software LFOs, all eight channels sounding all the time) rendered in blocks of
// 4096 frames, as the plug-in asks for them; and the same FM tracks in a
// sixteen-track song whose eight PCM channels also sound all the time (all at
// 15 625 Hz, or spread over the five rates). The counter "x_realtime" is seconds
// of music rendered per second of one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "driver.h"
#include "pcm_fixture.h"
#include "song_builder.h"

namespace {

Bytes EightChannelSong() { return BuildSongBuffer(EightFmTrackSong()); }

// Eight FM tracks and eight PCM tracks; every PCM channel starts a new sample
// (0.3 s long) every 12 clocks (172 ms), so all of them always sound.
Bytes SixteenTrackSong(bool mixedRates) {
  TestSong s = EightFmTrackSong();
  s.sixteenTracks = true;
  for (int ch = 0; ch < 8; ++ch) {
    Bytes t = Cat({SampleRate(mixedRates ? ch % 5 : 4), Volume(3), Pan(3)});
    const size_t loop = t.size();
    for (int step = 0; step < 8; ++step) t = Cat({t, Note((ch + step) % 8, 12)});
    s.tracks.push_back(Cat({t, LoopTo(t.size(), loop)}));
  }
  return BuildSongBuffer(s);
}

// Eight sines of 0.3 s at rate 4 (longer at the slower rates).
Bytes BenchBank() {
  std::vector<Bytes> samples;
  for (int k = 0; k < 8; ++k) samples.push_back(AdpcmSine((k + 2) / 50.0, 900, 4688));
  return PdxDriverBuffer(samples);
}

void RenderSong(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const Bytes song = EightChannelSong();
  auto d = std::make_unique<DriverInstance>();
  DriverInit(*d);
  DriverStart(*d, rate, 65536, 0);
  DriverPlay(*d, song.data(), static_cast<uint32_t>(song.size()), nullptr, 0);
  std::vector<int16_t> block(2 * 4096);
  int64_t frames = 0;
  for (auto _ : state) {
    DriverGetPcm(*d, block.data(), 4096);
    benchmark::DoNotOptimize(block.data());
    frames += 4096;
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
  DriverEnd(*d);
}

void RenderSixteenTrackSong(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const Bytes song = SixteenTrackSong(state.range(1) != 0);
  const Bytes bank = BenchBank();
  DriverPtr d = StartPcmSong(song, bank, rate, true);
  std::vector<int16_t> block(2 * 4096);
  int64_t frames = 0;
  for (auto _ : state) {
    DriverGetPcm(*d, block.data(), 4096);
    benchmark::DoNotOptimize(block.data());
    frames += 4096;
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void SequencerOnly(benchmark::State& state) {
  // Measuring a song's length: the sequencer alone.
  const Bytes song = EightChannelSong();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DriverMeasurePlayTime(song.data(), static_cast<uint32_t>(song.size()), 30, 1));
  }
}

}  // namespace

BENCHMARK(RenderSong)->Arg(44100)->Arg(62500)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);
// Second argument: 0 every PCM channel at 15 625 Hz, 1 spread over the five rates.
BENCHMARK(RenderSixteenTrackSong)->Args({44100, 0})->Args({44100, 1})->Args({48000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(SequencerOnly)->Unit(benchmark::kMillisecond);
