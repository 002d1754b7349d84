// The driver's contract as the plug-in uses it: start-up checks, exact block
// sizes, copies of the buffers, stop and fade requests, the work area, seeking
// that matches playing, measured lengths that match playing, determinism.
#include <gtest/gtest.h>

#include <cstring>

#include "signal_analysis.h"

namespace {

// A song whose track A loops over `loopClocks` clocks of notes.
Bytes LoopingSong(int loopClocks) {
  TestSong s;
  s.voices = {SineVoice(1)};
  Bytes t = Cat({Voice(1), Volume(15)});
  const size_t loop = t.size();
  for (int c = 0; c < loopClocks; c += 12) t = Cat({t, Note(50 + (c / 12) % 7, 12)});
  s.tracks = {Cat({t, LoopTo(t.size(), loop)})};
  return BuildSongBuffer(s);
}

Bytes ShortSong() {
  TestSong s;
  s.voices = {SineVoice(1)};
  s.tracks = {Cat({Voice(1), Note(54, 24), Note(57, 24), End()}), Cat({Voice(1), Note(42, 60), End()})};
  return BuildSongBuffer(s);
}

DriverPtr Started(int rate) {
  DriverPtr d(new DriverInstance);
  DriverInit(*d);
  EXPECT_EQ(DriverStart(*d, rate, 65536, 0), kStartOk);
  return d;
}

void Play(DriverInstance& d, const Bytes& song) {
  DriverPlay(d, song.data(), static_cast<uint32_t>(song.size()), nullptr, 0);
}

constexpr uint64_t kClock = 896;  // chip samples per clock at Timer B 200

}  // namespace

TEST(Driver, StartRejectsRatesAndSizesItCannotServe) {
  struct Case {
    int rate, songBytes, bankBytes, result;
  };
  const Case cases[] = {
      {44100, 65536, 0, kStartOk},
      {22050, 65536, 1048576, kStartOk},
      {96000, 1, 0, kStartOk},
      {0, 65536, 0, kStartBadRate},
      {-44100, 65536, 0, kStartBadRate},
      {7999, 65536, 0, kStartBadRate},
      {192001, 65536, 0, kStartBadRate},
      {44100, 0, 0, kStartBadSongBufferSize},
      {44100, -1, 0, kStartBadSongBufferSize},
      {44100, kMaxSongBufferBytes + 1, 0, kStartBadSongBufferSize},
      {44100, 65536, -1, kStartBadBankBufferSize},
      {44100, 65536, kMaxBankBufferBytes + 1, kStartBadBankBufferSize},
  };
  for (const Case& c : cases) {
    DriverPtr d(new DriverInstance);
    DriverInit(*d);
    EXPECT_EQ(DriverStart(*d, c.rate, c.songBytes, c.bankBytes), c.result)
        << c.rate << " " << c.songBytes << " " << c.bankBytes;
    EXPECT_EQ(d->started, c.result == kStartOk);
  }
}

TEST(Driver, GetPcmFillsExactlyTheFramesAskedFor) {
  DriverPtr d = Started(44100);
  Play(*d, ShortSong());
  for (int frames : {1, 7, 1023, 1024, 1025, 4096}) {
    std::vector<int16_t> buffer(2 * frames + 16, 0x5A5A);
    EXPECT_EQ(DriverGetPcm(*d, buffer.data(), frames), frames);
    for (size_t i = 2 * frames; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A5A) << frames;
  }
  EXPECT_EQ(DriverGetPcm(*d, nullptr, 10), 0);
  EXPECT_EQ(DriverGetPcm(*d, reinterpret_cast<int16_t*>(d->mixBlock), 0), 0);
}

TEST(Driver, SilenceBeforeAnySongAndAfterStop) {
  DriverPtr d = Started(48000);
  std::vector<int16_t> before = Render(*d, 2000);
  EXPECT_EQ(Rms(Channel(before, 0)), 0.0);
  Play(*d, LoopingSong(48));
  EXPECT_GT(Rms(Channel(Render(*d, 4000), 0)), 100.0);
  EXPECT_EQ(WorkEndFlag(*d), 0);
  DriverRequest(*d, kRequestStop, 0);
  EXPECT_EQ(WorkEndFlag(*d), 1);
  EXPECT_EQ(Rms(Channel(Render(*d, 4000), 0)), 0.0);
}

TEST(Driver, PlayKeepsItsOwnCopyOfTheSong) {
  const Bytes song = ShortSong();
  DriverPtr a = Started(44100);
  Play(*a, song);
  const std::vector<int16_t> expected = Render(*a, 30000);

  DriverPtr b = Started(44100);
  Bytes scratch = song;
  Play(*b, scratch);
  std::memset(scratch.data(), 0xE0, scratch.size());  // the plug-in frees it
  EXPECT_EQ(Render(*b, 30000), expected);
}

TEST(Driver, EndFlagAtTheNaturalEnd) {
  DriverPtr d = Started(62500);
  Play(*d, ShortSong());  // longest track: 60 clocks
  Render(*d, 59 * kClock);
  EXPECT_EQ(WorkEndFlag(*d), 0);
  Render(*d, 2 * kClock);
  EXPECT_EQ(WorkEndFlag(*d), 1);
}

TEST(Driver, LoopCounterCountsLoops) {
  DriverPtr d = Started(62500);
  Play(*d, LoopingSong(48));
  for (uint16_t loops = 0; loops < 4; ++loops) {
    EXPECT_EQ(WorkLoopCounter(*d), loops);
    Render(*d, 48 * kClock, 512);
  }
  EXPECT_EQ(WorkEndFlag(*d), 0);
}

TEST(Driver, FadeEndsInSilenceAndThenTheEndFlag) {
  DriverPtr d = Started(44100);
  Play(*d, LoopingSong(48));
  Render(*d, 4410);
  DriverRequest(*d, kRequestFadeOut, 3);  // 256 · 4 ms = 1.024 s = 45158 frames
  const std::vector<int16_t> fade = Render(*d, 45158 - 100, 1000);
  EXPECT_EQ(WorkEndFlag(*d), 0);
  const std::vector<double> left = Channel(fade, 0);
  const double early = Rms(std::vector<double>(left.begin(), left.begin() + 4410));
  const double late = Rms(std::vector<double>(left.end() - 4410, left.end()));
  EXPECT_LT(late, early / 100.0);  // more than 40 dB down in the last tenth
  Render(*d, 200, 100);
  EXPECT_EQ(WorkEndFlag(*d), 1);
  EXPECT_EQ(Rms(Channel(Render(*d, 4410), 0)), 0.0);
}

TEST(Driver, InSongFadeFades) {
  TestSong s;
  s.voices = {SineVoice(1)};
  s.tracks = {Cat({Voice(1), Note(54, 10), FadeOut(0), Note(54, 200), End()})};
  DriverPtr d = Started(62500);
  Play(*d, BuildSongBuffer(s));
  Render(*d, 10 * kClock + 256 * 62500 / 1000 - 64);  // fade at speed 0: 256 ms
  EXPECT_EQ(WorkEndFlag(*d), 0);
  Render(*d, 128);
  EXPECT_EQ(WorkEndFlag(*d), 1);
}

TEST(Driver, TotalVolumeScalesTheOutput) {
  const Bytes song = LoopingSong(48);
  DriverPtr full = Started(44100);
  Play(*full, song);
  const std::vector<int16_t> a = Render(*full, 8000);
  DriverPtr half = Started(44100);
  DriverTotalVolume(*half, 128);
  Play(*half, song);
  const std::vector<int16_t> b = Render(*half, 8000);
  ASSERT_GT(Rms(Channel(a, 0)), 1000.0);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] / 2.0, 1.0) << i;
}

TEST(Driver, RenderingIsDeterministicWhateverTheBlockSize) {
  const Bytes song = LoopingSong(96);
  DriverPtr a = Started(44100);
  Play(*a, song);
  const std::vector<int16_t> x = Render(*a, 100000, 4096);
  DriverPtr b = Started(44100);
  Play(*b, song);
  EXPECT_EQ(Render(*b, 100000, 333), x);
  Play(*b, song);  // a second start of the same song
  EXPECT_EQ(Render(*b, 100000, 4096), x);
}

TEST(Driver, PlayAtRendersWhatPlayingFromTheStartRenders) {
  for (int rate : {44100, 62500, 22050}) {
    const Bytes song = LoopingSong(96);
    const uint32_t atMs = 2345;
    const size_t skip = static_cast<size_t>(uint64_t{atMs} * rate / 1000);
    DriverPtr a = Started(rate);
    Play(*a, song);
    Render(*a, skip, 1000);
    const uint16_t loops = WorkLoopCounter(*a);
    const std::vector<int16_t> expected = Render(*a, 20000);

    DriverPtr b = Started(rate);
    Play(*b, song);
    Render(*b, 5000);
    DriverRequest(*b, kRequestStop, 0);
    DriverPlayAt(*b, atMs, 3, 1);  // no fade yet: 3 loops come later
    EXPECT_EQ(WorkEndFlag(*b), 0);
    EXPECT_EQ(WorkLoopCounter(*b), loops);
    EXPECT_EQ(Render(*b, 20000), expected) << rate;
  }
}

// After a seek the fade at the end of the loops lasts what the host asks for, as
// it does without a seek: PlayAt's own fade (the default speed) waits for the next
// block, so the host's request, made between blocks once it sees the loop counter,
// comes first; a host that never asks still gets PlayAt's fade there.
TEST(Driver, AfterPlayAtTheFadeLastsWhatTheHostAsksFor) {
  constexpr int kRate = 22050;
  constexpr int kBlock = 4096;  // the plug-in's block
  constexpr int kLoops = 2;     // two loops of 48 clocks = 1.376 s
  struct Case {
    const char* name;
    bool seek;
    uint32_t atMs;
    int hostSpeed;  // -1: the host never asks
    int expectedSpeed;
  };
  const Case cases[] = {
      {"from the start, no seek", false, 0, 3, 3},
      {"a seek before the loops end", true, 500, 3, 3},
      {"a seek just past the loops' end", true, 1376 + 300, 3, 3},
      {"a seek past the loops and a whole default fade", true, 1376 + 5120 + 10, 0, 0},
      {"a slower fade than the default", true, 500, 25, 25},
      {"a host that never asks", true, 500, -1, kDefaultFadeSpeed},
  };
  for (const Case& c : cases) {
    DriverPtr d = Started(kRate);
    Play(*d, LoopingSong(48));
    if (c.seek) {
      Render(*d, 3000);
      DriverRequest(*d, kRequestStop, 0);
      DriverPlayAt(*d, c.atMs, kLoops, 1);
    }
    // As the plug-in plays: before each block, the end flag, then the loop counter.
    std::vector<int16_t> block(2 * kBlock);
    uint64_t askedAt = 0, endAt = 0;
    bool asked = false;
    for (int blocks = 0; blocks < 400 && endAt == 0; ++blocks) {
      if (WorkEndFlag(*d) != 0) endAt = d->resampler.outFrame;
      if (!asked && WorkLoopCounter(*d) >= kLoops) {
        if (c.hostSpeed >= 0) DriverRequest(*d, kRequestFadeOut, c.hostSpeed);
        askedAt = d->resampler.outFrame;
        asked = true;
      }
      DriverGetPcm(*d, block.data(), kBlock);
    }
    ASSERT_TRUE(asked) << c.name;
    ASSERT_NE(endAt, 0u) << c.name;
    // The end flag is seen before the first block after the fade's last frame.
    const uint64_t fadeFrames = FadeFrames(c.expectedSpeed, kRate);
    EXPECT_GE(endAt - askedAt, fadeFrames) << c.name;
    EXPECT_LT(endAt - askedAt, fadeFrames + kBlock) << c.name;
  }
}

// The total volume survives PlayAt's restart: a seek at 50 % or 150 % renders what
// playing from the start at that volume renders, and not what 100 % renders.
TEST(Driver, PlayAtKeepsTheTotalVolume) {
  const Bytes song = LoopingSong(96);
  const uint32_t atMs = 1500;
  const size_t skip = static_cast<size_t>(uint64_t{atMs} * 44100 / 1000);
  DriverPtr unity = Started(44100);
  Play(*unity, song);
  Render(*unity, skip, 1000);
  const std::vector<int16_t> atUnity = Render(*unity, 8000);
  for (int volume : {kTotalVolumeUnity / 2, kTotalVolumeUnity * 3 / 2}) {
    DriverPtr a = Started(44100);
    DriverTotalVolume(*a, volume);
    Play(*a, song);
    Render(*a, skip, 1000);
    const std::vector<int16_t> expected = Render(*a, 8000);

    DriverPtr b = Started(44100);
    DriverTotalVolume(*b, volume);
    Play(*b, song);
    Render(*b, 3000);
    DriverRequest(*b, kRequestStop, 0);
    DriverPlayAt(*b, atMs, 3, 1);
    const std::vector<int16_t> seeked = Render(*b, 8000);
    EXPECT_EQ(seeked, expected) << volume;
    const double ratio = Rms(Channel(seeked, 0)) / Rms(Channel(atUnity, 0));
    EXPECT_NEAR(ratio, volume / double{kTotalVolumeUnity}, 0.01) << volume;
  }
}

// The loop-counted fade at a chosen speed: never for a negative count, at once
// for none, and at the loop point for n loops.
TEST(Driver, FadeAfterLoopsStartsWhereTheLoopsEndAtItsSpeed) {
  DriverPtr never = Started(62500);
  Play(*never, LoopingSong(48));
  DriverFadeAfterLoops(*never, -1, 3);
  Render(*never, 4 * 48 * kClock, 512);
  EXPECT_GE(WorkLoopCounter(*never), 3);
  EXPECT_FALSE(never->mixer.fading);

  DriverPtr now = Started(62500);
  Play(*now, LoopingSong(48));
  Render(*now, 4410);
  DriverFadeAfterLoops(*now, 0, 3);
  EXPECT_TRUE(now->mixer.fading);
  EXPECT_EQ(now->mixer.fadeStart, 4410u);
  EXPECT_EQ(now->mixer.fadeFrames, FadeFrames(3, 62500));

  DriverPtr afterTwo = Started(62500);
  Play(*afterTwo, LoopingSong(48));
  DriverFadeAfterLoops(*afterTwo, 2, 5);
  Render(*afterTwo, 2 * 48 * kClock - 512, 512);
  EXPECT_FALSE(afterTwo->mixer.fading);
  Render(*afterTwo, 1024, 512);
  ASSERT_TRUE(afterTwo->mixer.fading);
  EXPECT_EQ(afterTwo->mixer.fadeStart, 2 * 48 * kClock);  // the chip's rate: one frame a chip sample
  EXPECT_EQ(afterTwo->mixer.fadeFrames, FadeFrames(5, 62500));
}

TEST(Driver, MeasuredLengthIsTheLengthPlayingRenders) {
  struct Case {
    const char* name;
    Bytes song;
    int loops;
  };
  const Case cases[] = {
      {"two loops and a fade", LoopingSong(60), 2},
      {"natural end", ShortSong(), 3},
  };
  for (const Case& c : cases) {
    const uint32_t ms = DriverMeasurePlayTime(c.song.data(), static_cast<uint32_t>(c.song.size()), c.loops, 1);
    ASSERT_GT(ms, 0u) << c.name;
    // Play as the plug-in does: a fade request once the counter reaches the loops.
    constexpr int kBlock = 256;
    DriverPtr d = Started(48000);
    Play(*d, c.song);
    size_t frames = 0;
    bool faded = false;
    std::vector<int16_t> block(2 * kBlock);
    while (WorkEndFlag(*d) == 0 && frames < 48000u * 60) {
      if (!faded && WorkLoopCounter(*d) >= c.loops) {
        DriverRequest(*d, kRequestFadeOut, kDefaultFadeSpeed);
        faded = true;
      }
      DriverGetPcm(*d, block.data(), kBlock);
      frames += kBlock;
    }
    const double renderedMs = frames * 1000.0 / 48000;
    EXPECT_NEAR(renderedMs, ms, 1000.0 * 2 * kBlock / 48000 + 1) << c.name;
  }
  const Bytes junk = {1, 2, 3};
  EXPECT_EQ(DriverMeasurePlayTime(junk.data(), 3, 2, 1), 0u);
  EXPECT_EQ(DriverMeasurePlayTime(nullptr, 0, 2, 1), 0u);
}

TEST(Driver, WorkAreaSelectorsAndVersionText) {
  DriverPtr d(new DriverInstance);
  DriverInit(*d);
  volatile unsigned char* work = DriverGetWork(*d, kWorkSelectArea);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work[kWorkEndFlag], 0);
  volatile unsigned char* pcm8 = DriverGetWork(*d, kWorkSelectPcm8Flag);
  ASSERT_NE(pcm8, nullptr);
  *pcm8 = 1;
  EXPECT_EQ(d->pcm8Flag, 1);
  const char* version =
      reinterpret_cast<const char*>(const_cast<unsigned char*>(DriverGetWork(*d, kWorkSelectVersionText)));
  EXPECT_STREQ(version, kDriverVersionText);
  EXPECT_EQ(DriverGetWork(*d, 0), nullptr);
  EXPECT_EQ(DriverGetWork(*d, 7), nullptr);
  // The block stays where it is across start, end and songs.
  DriverStart(*d, 44100, 65536, 0);
  Play(*d, ShortSong());
  DriverEnd(*d);
  EXPECT_EQ(DriverGetWork(*d, kWorkSelectArea), work);
}

TEST(Driver, BrokenSongsPlaySilenceAndEnd) {
  DriverPtr d = Started(44100);
  const Bytes junk = {0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 8};
  Play(*d, junk);
  EXPECT_EQ(WorkEndFlag(*d), 1);
  EXPECT_EQ(Rms(Channel(Render(*d, 1000), 0)), 0.0);
  DriverPlay(*d, nullptr, 100, nullptr, 0);
  EXPECT_EQ(WorkEndFlag(*d), 1);
  DriverPlayAt(*d, 1000, 3, 1);
  EXPECT_EQ(Rms(Channel(Render(*d, 1000), 0)), 0.0);
}
