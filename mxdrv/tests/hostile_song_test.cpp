// Hostile song data: a bounded run of the fuzz case on random and on mutated
// real-shaped songs, and the whole driver on a few of them.
#include <gtest/gtest.h>

#include <random>

#include "signal_analysis.h"
#include "song_fuzz_body.h"

namespace {

// Two tracks with a mix of commands: the first repeats a tied two-note body, sends a sync and
// loops to offset 0; the second waits on a sync, plays one note and ends.
Bytes ShapedSong() {
  TestSong s;
  s.voices = {SineVoice(1), SineVoice(2)};
  Bytes t = Cat({Voice(1), Volume(12), RepeatStart(3)});
  // body is the offset just past RepeatStart, which RepeatEnd later takes along with its own
  // offset in t.
  const size_t body = t.size();
  t = Cat({t, Tie(), Note(54, 6), Note(56, 6), PitchLfo(2, 4, 100), Gate(0xFE)});
  t = Cat({t, RepeatEnd(t.size(), body), SyncSend(1), ChipLfo(0x42, 10, 20, 30, 0x11)});
  s.tracks = {Cat({t, LoopTo(t.size(), 0)}), Cat({SyncWait(), Voice(2), Note(40, 24), End()})};
  return BuildSongBuffer(s);
}

}  // namespace

TEST(HostileSongs, RandomBytesThroughTheSequencer) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 300; ++i) {
    Bytes data(4 + rng() % 400);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // Half of the cases get a plausible track table.
    if (i % 2 && data.size() > 20)
      for (int t = 0; t < 9; ++t) {
        // Each of the nine big-endian words at bytes 2–19 gets an offset from 20 to size − 1,
        // inside the data.
        data[2 + 2 * t] = 0;
        data[3 + 2 * t] = static_cast<uint8_t>(20 + rng() % (data.size() - 20));
      }
    FuzzSongData(data.data(), data.size());
  }
}

TEST(HostileSongs, MutatedSongsThroughTheWholeDriver) {
  const Bytes shaped = ShapedSong();
  std::mt19937 rng(777);
  DriverPtr d(new DriverInstance);
  DriverInit(*d);
  ASSERT_EQ(DriverStart(*d, 44100, 65536, 0), kStartOk);
  std::vector<int16_t> pcm(2 * 2048);
  for (int i = 0; i < 60; ++i) {
    Bytes song = shaped;
    // One to six bytes change, never any of the first 15.
    for (int k = 0; k < 1 + i % 6; ++k) song[15 + rng() % (song.size() - 15)] = static_cast<uint8_t>(rng());
    // Every seventh case is also cut to between 15 and size − 1 bytes.
    if (i % 7 == 0) song.resize(15 + rng() % (song.size() - 15));
    // The fuzz case gets only the bytes after the first 15.
    const Bytes data(song.begin() + 15, song.end());
    FuzzSongData(data.data(), data.size());
    DriverMeasurePlayTime(song.data(), static_cast<uint32_t>(song.size()), 2, 1);
    DriverPlay(*d, song.data(), static_cast<uint32_t>(song.size()), nullptr, 0);
    DriverGetPcm(*d, pcm.data(), 2048);
    DriverPlayAt(*d, 500, 2, 1);
    DriverGetPcm(*d, pcm.data(), 2048);
  }
  DriverEnd(*d);
}
